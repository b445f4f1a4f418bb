#include "application.h"
#include "tform1.h"

int main(int argc, char** argv) {
  Application application(argc, argv);
  TForm1 Form1;
  Form1.show();
  // Typing goes to the birth date at once, also where no window manager
  // gives a new window the focus.
  Form1.activateWindow();
  return application.exec();
}
