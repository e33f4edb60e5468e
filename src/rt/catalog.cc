/*
 * Looks a text up by scanning the catalog in order, comparing contents rather than pointers.
 */
#include "rt/catalog.h"

#include <cstring>

namespace tolvane {

const char* JapaneseText(const char* english) {
  for (std::size_t i = 0; i < kJapaneseCatalogSize; ++i) {
    if (std::strcmp(kJapaneseCatalog[i].english, english) == 0) {
      return kJapaneseCatalog[i].translated;
    }
  }
  return nullptr;
}

}  // namespace tolvane
