/*
 * Maps the file layer's operations and roles to fixed English phrases. They are string literals,
 * so callers can keep the pointers, as the status words do, or hand them to the translator.
 */
#include "copy/operation_words.h"

namespace tolvane {

const char* OperationWords(FileOperation operation) {
  switch (operation) {
    case FileOperation::kNone: return "using";
    case FileOperation::kOpening: return "opening";
    case FileOperation::kMeasuring: return "measuring";
    case FileOperation::kPositioning: return "positioning";
    case FileOperation::kReading: return "reading";
    case FileOperation::kWriting: return "writing";
    case FileOperation::kWritingThrough: return "writing through";
    case FileOperation::kCuttingBack: return "cutting back";
    case FileOperation::kClosing: return "closing";
    case FileOperation::kLookingUp: return "looking up";
  }
  // Only a value outside the enum gets here.
  return "using";
}

const char* RoleWords(FileRole role) {
  return role == FileRole::kSource ? "the source" : "the destination";
}

}  // namespace tolvane
