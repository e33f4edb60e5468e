// The program's words for a person, in the person's language. The texts are English in the
// code and translated by message catalogs (po/ja.po): on Linux through gettext, chosen by
// LC_MESSAGES (LANGUAGE, LC_ALL) as every program's are; on Windows from the same catalog
// compiled into the program, chosen by the user's UI language. A text a catalog lacks
// stays English.

#ifndef TOLVANE_RT_CATALOG_H_
#define TOLVANE_RT_CATALOG_H_

#include <cstddef>

namespace tolvane {

// The catalogs' name: the .mo files are share/locale/<language>/LC_MESSAGES/tolvane.mo.
inline constexpr char kTextDomain[] = "tolvane";

struct CatalogEntry {
  const char* english;
  const char* translated;
};

// The Japanese catalog, made from po/ja.po at build time.
extern const CatalogEntry kJapaneseCatalog[];
extern const std::size_t kJapaneseCatalogSize;

// `english` in Japanese, or nullptr when the catalog lacks it.
const char* JapaneseText(const char* english);

}  // namespace tolvane

#endif  // TOLVANE_RT_CATALOG_H_
