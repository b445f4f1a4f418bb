/*
 * Picks font files through fontconfig and hands them to Qt's font database. NewestFaces groups the
 * installed files of a family by style, PreferNewestTwinFaces registers the newest of each style
 * that has duplicates, and FamiliesOf chooses family names from a list read once.
 */
#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <map>

#include "fonts.h"

namespace {

struct Face {
  // Starts below 0, so that a file without a version, read as 0, is still taken.
  int version = -1;  // fontconfig's FC_FONTVERSION, 0x10000 for 1.0
  QString file;
  int copies = 0;
};

// The newest file of each style of `family`, with how many the system has.
std::map<QString, Face> NewestFaces(const char* family) {
  std::map<QString, Face> faces;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_STYLE, FC_FONTVERSION, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* style = nullptr;
    int version = 0;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetString(fonts->fonts[i], FC_STYLE, 0, &style) != FcResultMatch) {
      continue;
    }
    FcPatternGetInteger(fonts->fonts[i], FC_FONTVERSION, 0, &version);
    Face& face = faces[QString::fromUtf8(reinterpret_cast<const char*>(style))];
    ++face.copies;
    if (version > face.version) {
      face.version = version;
      // Copied, since fontconfig's string belongs to the set destroyed below.
      face.file = QString::fromUtf8(reinterpret_cast<const char*>(file));
    }
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return faces;
}

}  // namespace

void PreferNewestTwinFaces() {
  // The toolkit reads the system's fonts first, so that a face registered
  // after them is the one it keeps.
  QFontDatabase::families();
  for (const char* family : {kSansTwin, kMonoTwin}) {
    for (const auto& [style, face] : NewestFaces(family)) {
      // A style with a single file needs no registration; with two, say versions 1.0 and 2.0 of
      // Bold, the 2.0 file is added.
      if (face.copies > 1) QFontDatabase::addApplicationFont(face.file);
    }
  }
}

QStringList FamiliesOf(const char* family, const char* twin) {
  // Read on the first call and kept; families installed later are not seen.
  static const QStringList installed = QFontDatabase::families();
  const QString wanted = QString::fromLatin1(family);
  if (installed.contains(wanted, Qt::CaseInsensitive)) return {wanted, QString::fromLatin1(twin)};
  return {QString::fromLatin1(twin)};
}
