// Every command handler the dispatch reaches. Each is a `commandHandler`: a
// function of the app, its own word and the arguments after it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/args.h"
#include "cli/frame/commands.h"

namespace tovi::cli {

using argList = std::span<const std::string>;

// help.cpp
outcome helpCommand(app& a, std::string_view word, argList args);
outcome printCommandHelp(app& a, std::string_view word, argList args);

// credentials.cpp: whoami, list, get, env (options already parsed by the frame)
outcome credentialCommand(app& a, std::string_view word, const parsedArgs& p);
// whoami, list, get, env and version with their options.
outcome credentialWord(app& a, std::string_view word, argList args);

// run.cpp
outcome runCommand(app& a, std::string_view word, argList args);
optionTable runOptions();

// ses, s3 and rekognition: their managed keys first, then their rows.
outcome managedKeyCommand(app& a, std::string_view word, argList args);

// infra.cpp: the rows of the infrastructure table.
bool isInfraGroup(std::string_view word);
outcome infraCommand(app& a, std::string_view group, argList args);

// SSH certificates and configuration.
outcome sshCommand(app& a, std::string_view word, argList args);
outcome sshRenew(app& a, std::string_view word, argList args);
outcome sshConfig(app& a, std::string_view word, argList args);

// Project workflows: their sub-words, handlers and option tables.
std::vector<subcommandEntry> handoffSubcommands();
std::vector<subcommandEntry> workSubcommands();
std::vector<subcommandEntry> recordSubcommands();
std::vector<subcommandEntry> billingSubcommands();
std::vector<subcommandEntry> resourceSubcommands();
std::vector<subcommandEntry> paySubcommands();

// Knowledge sync.
outcome personal(app& a, std::string_view word, argList args);
// The sub-words of wiki or skill; the word's handler routes them.
std::vector<subcommandEntry> personalSubcommands(std::string_view kind);
// The options a subcommand of wiki or skill takes; "list" (and proposals)
// takes --json alone.
optionTable personalSubOptions(std::string_view kind, std::string_view sub);
outcome syncCommand(app& a, std::string_view word, argList args);
optionTable syncOptions();
outcome proposals(app& a, std::string_view word, argList args);
optionTable proposalsOptions();
// The hidden install-skills word.
outcome installSkillsCommand(app& a, std::string_view word, argList args);
void autoInstallSkills(app& a, argList args);
// Refreshes the built-in skill in the user's home after enroll, join and an
// update that finds the client current; reports its own trouble and never
// fails.
void installSkillsAfter(app& a);

// Enrollment, diagnostics and self-update.
outcome checkUpdate(app& a, argList args);
outcome doctorCommand(app& a, std::string_view word, argList args);
outcome completionCommand(app& a, std::string_view word, argList args);
outcome enroll(app& a, std::string_view word, argList args);
optionTable enrollOptions();
outcome join(app& a, std::string_view word, argList args);
optionTable joinOptions();
outcome updateCommand(app& a, std::string_view word, argList args);

// The agent-host plugin.
outcome plugin(app& a, std::string_view word, argList args);

// The public command words, in the order of the known-word list.
const std::vector<std::string_view>& knownCommands();

// Whether "-h" or "--help" comes before any "--": a request for the page.
bool asksHelp(argList args);

}  // namespace tovi::cli
