/*
 * Takes the words of the command line through the argument checks, then the copy, then the report.
 * The RunProgram overloads differ only in how they obtain the words; RunProgramOn builds the
 * runtime and the state and calls RunDriver inside StartAndRun. The checks fill in the state that
 * is then handed to the copy phase and the report.
 */
#include "app/driver.h"

#include "app/argument_messages.h"
#include "app/buffer_size.h"
#include "app/command_line.h"
#include "app/streams_on_destination.h"
#include "copy/completion_report.h"
#include "copy/copy_progress.h"
#include "copy/copy_phase.h"
#include "copy/failure_words.h"
#include "copy/program_state.h"
#include "rt/existing_file.h"
#include "rt/runtime.h"
#include "rt/termination.h"

namespace tolvane {

void RunDriver(Runtime& rt, ProgramState& state, const std::vector<std::string>& words) {
  // Every check comes before any file is opened: an argument fault never creates,
  // truncates or extends anything.
  if (words.size() != 4) EndWithArgumentMessage(rt, {kUsageHead, kUsageTail});
  // words[0] names the program, so four words are that name plus source, destination and size.
  state.SourceName = words[1];
  state.DestName = words[2];
  // A bad size ends the run here, so it is reported ahead of a missing source.
  state.BufferSize = ParseBufferSize(rt, words[3]);
  if (!IsExistingFile(rt.platform, state.SourceName)) {
    WriteArgumentMessage(rt, {kNoSourceMessage});
    TellWhyThereIsNoSource(rt, state.SourceName);
    EndProgram(rt, kStatusArgumentFault);
  }
  if (const StreamsOnDestination streams = FindStreamsOnDestination(rt, state.DestName);
      streams.Any()) {
    EndWithStreamsOnDestination(rt, streams);
  }
  StartShowingProgress(rt.platform, rt.terminal, state.progress, state.activity,
                       state.number_format);
  // Taken after the checks, so their time is not counted.
  state.started_ms = rt.platform.MonotonicMilliseconds();
  // The report always follows the copy, also when a failure escapes the copy phase's
  // handler; that failure travels on after the report.
  try {
    RunCopyPhase(rt, state);
  } catch (...) {
    // If the report raises too, its failure leaves this handler in place of the copy's, and the
    // rethrow is not reached.
    ReportOutcome(rt, state);
    throw;
  }
  ReportOutcome(rt, state);
}

namespace {

template <class SplitWords>
[[noreturn]] void RunProgramOn(Platform& platform, SplitWords split_words) {
  Runtime rt(platform);
  ProgramState state;
  StartAndRun(rt, [&] {
    // The callback holds a reference to the local state, so it must not be called after this frame
    // ends.
    rt.release_program_state = [&state] { state.Release(); };
    state.number_format = ReadNumberFormat(platform, rt.SystemCodePage);
    const std::vector<std::string> words = split_words();
    RunDriver(rt, state, words);
  });
}

}  // namespace

void RunProgram(Platform& platform, int argc, char** argv) {
  RunProgramOn(platform, [argc, argv] { return std::vector<std::string>(argv, argv + argc); });
}

void RunProgram(Platform& platform, std::u16string_view command_line) {
  RunProgramOn(platform, [command_line] { return SplitCommandLine(command_line); });
}

}  // namespace tolvane
