// The commands of the pendro program, one function each, grouped in one
// file per group. A new command is a function here, its file, and one
// entry in the table of commands.cc.
#ifndef PENDRO_HOST_COMMANDS_H_
#define PENDRO_HOST_COMMANDS_H_

#include "host/host.h"

namespace pendro::host {

// serve_command.cc
int runServe(Context& ctx);

// access_commands.cc
int runAccess(Context& ctx);
int runLog(Context& ctx);

// analysis_commands.cc
int runAdd(Context& ctx);
int runReanalyze(Context& ctx);
int runInbox(Context& ctx);

// analyze_command.cc
int runAnalyze(Context& ctx);

// attachments_command.cc
int runAttachments(Context& ctx);

// split_command.cc
int runSplit(Context& ctx);
int runPage(Context& ctx);

// scan_command.cc
int runScan(Context& ctx);

// change_commands.cc
int runRename(Context& ctx);
int runCategory(Context& ctx);
int runRestoreName(Context& ctx);
int runForward(Context& ctx);
int runDelete(Context& ctx);
int runRestore(Context& ctx);
int runAdoptNames(Context& ctx);
int runAbsorb(Context& ctx);
int runImportLegacy(Context& ctx);
int runSync(Context& ctx);

// web_command.cc
int runWeb(Context& ctx);

// watch_command.cc
int runWatch(Context& ctx);

// complete_command.cc
int runComplete(Context& ctx);
// config_command.cc
int runConfig(Context& ctx);

}  // namespace pendro::host

#endif  // PENDRO_HOST_COMMANDS_H_
