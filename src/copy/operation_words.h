// The one table of words for what the file layer does with a file: the status line says
// what it waits for with them ("reading"), and the plain words after a failure what failed
// ("Reading the source ... failed"). English, as the catalogs know them.

#ifndef TOLVANE_COPY_OPERATION_WORDS_H_
#define TOLVANE_COPY_OPERATION_WORDS_H_

#include "copy/file_activity.h"

namespace tolvane {

// "reading", "writing through", ...; "using" for no operation in particular.
const char* OperationWords(FileOperation operation);

// "the source", "the destination".
const char* RoleWords(FileRole role);

}  // namespace tolvane

#endif  // TOLVANE_COPY_OPERATION_WORDS_H_
