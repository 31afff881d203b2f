// zanfb: the filebase tool. Checks the integrity of a FILES or FILEKEY file
// set, creates a filebase from a JSON description, dumps one as JSON, and
// rebuilds or salvages a damaged set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/check_set.h"
#include "tools/create_cmd.h"
#include "tools/dump_cmd.h"
#include "tools/recover_cmd.h"
#include "tools/rebuild_cmd.h"
#include "tools/tool_args.h"

namespace {

// The short listing printed by usage() to stderr with status 2.
const char* kUsage =
    "usage: zanfb check [--max N] DIR/FILES|DIR/FILEKEY...\n"
    "       zanfb create [--node-size N] [--extension-size N] [--leaf-fill F] FILEBASE.json DIR\n"
    "       zanfb dump [--index NAME | --physical] DIR/FILES|DIR/FILEKEY\n"
    "       zanfb recover DIR\n"
    "       zanfb rebuild [--keep-first | --keep-last] [--drop-orphans] DIR/FILES|DIR/FILEKEY\n"
    "       zanfb salvage [--keep-first | --keep-last] [--drop-orphans] DIR/FILES|DIR/FILEKEY\n"
    "       zanfb [COMMAND] --help\n"
    "       zanfb --version\n";

// The full help. command_help cuts paragraphs out of it, so each command's paragraph must begin,
// after a blank line, with "zanfb <command> " and end at a blank line or the end of the text.
const char* kHelp =
    "zanfb - the ZAN filebase tool\n"
    "\n"
    "zanfb check [--max N] DIR/FILES|DIR/FILEKEY...\n"
    "  Reads NAME.DAT and NAME.IDX (either case) without changing them and\n"
    "  verifies them: headers, every index tree (key order, links, high keys,\n"
    "  compressed entries), the record pieces, the free-space index, the\n"
    "  free-node chains, every record's keys in every index, and unique\n"
    "  serial numbers. Index nodes may lie anywhere after the headers, with\n"
    "  space between them; space that holds no node is only noted. Prints\n"
    "  one line per problem (at most N, default 200), its notes, and a\n"
    "  summary per set. Exit status: 0 sound, 1 damaged, 2 usage or\n"
    "  unreadable files.\n"
    "\n"
    "zanfb create [--node-size N] [--extension-size N] [--leaf-fill F] FILEBASE.json DIR\n"
    "  Makes DIR (if needed) and writes FILES.DAT/.IDX and FILEKEY.DAT/.IDX\n"
    "  there from a JSON description:\n"
    "    { \"options\":  { \"node_size\": 1024, \"extension_size\": 4096,\n"
    "                    \"leaf_fill\": 1.0 },\n"
    "      \"config\":   { \"main_path\": \"C:\\\\ZAN\\\\MAIN\\\\\", \"forum_count\": 2,\n"
    "                    \"area0_subjects\": 3,\n"
    "                    \"forums\": [ { \"subject_count\": 5 }, ... ] },\n"
    "      \"files\":    [ { \"name\": \"GAME.ZIP\", \"subject\": 3, \"area\": 5,\n"
    "                      \"upload_date\": \"1995-06-01\", \"serial\": 7,\n"
    "                      \"location\": \"C:\\\\FILES\\\\GAMES\", \"size\": 1234,\n"
    "                      \"short_description\": \"...\", \"description\": \"...\" } ],\n"
    "      \"keywords\": [ { \"subject\": 3, \"area\": 5, \"serial\": 7,\n"
    "                      \"keyword\": \"GAME\" } ] }\n"
    "  name, subject, area and upload_date are required for a file; the other\n"
    "  fields default to empty or 0, and every byte of the fixed part that no\n"
    "  field sets is 0. Every record is added through the ISAM engine. The\n"
    "  engine numbers file records in the order they are added, so files with\n"
    "  a \"serial\" are added first, in ascending serial order (the data\n"
    "  file's serial counter is raised between adds to skip unused numbers),\n"
    "  then the files without one, in the order given, numbered after the\n"
    "  highest. A serial given twice is an error. \"config\" (optional) also\n"
    "  writes DIR/ZANBBS.CNF (1860 bytes) and DIR/FORUM.DAT (one 213-byte\n"
    "  record per forum); forum_count defaults to the number of forums.\n"
    "  Command-line options override \"options\". node_size 128..65535 (small\n"
    "  sizes give deep trees); leaf_fill 0 < F <= 1 is the share of a node\n"
    "  filled before it splits.\n"
    "\n"
    "zanfb dump [--index NAME | --physical] DIR/FILES|DIR/FILEKEY\n"
    "  Opens the set read-only and prints every active record as one JSON\n"
    "  object per line, in the order of index NAME (default: the first index,\n"
    "  name_idx or key_idx; records without a key in it are not listed) or in\n"
    "  physical order. File records: name, subject, area, upload_date,\n"
    "  serial, location, size, short_description, description; keyword\n"
    "  records: subject, area, serial, keyword. Its output lines, gathered in\n"
    "  \"files\" or \"keywords\", are a valid description for create.\n"
    "\n"
    "zanfb recover DIR\n"
    "  Completes the update that an interrupted run left in DIR/FILEBASE.JNL\n"
    "  (it was committed, and the files are those it was written for) or drops\n"
    "  it (it was not, and the files are untouched by it), and nothing else;\n"
    "  otherwise keeps it, changes nothing, says why, exit status 2.\n"
    "\n"
        "zanfb rebuild [--keep-first | --keep-last] [--drop-orphans] DIR/FILES|DIR/FILEKEY\n"
    "  For a set that check calls DAMAGED in its indexes, free-space index or\n"
    "  headers: takes the data file as the truth, walks its record pieces, and\n"
    "  writes a new index file with every index built afresh (bottom-up,\n"
    "  nodes 85% full) and a new free-space index over the pieces that hold\n"
    "  no record; records stay where they are. A record whose sizes\n"
    "  contradict each other is lost; a FILES record with serial number 0 gets\n"
    "  a new one. Of records sharing a key of a unique index (FILES: name_idx,\n"
    "  sub_idx, date_idx, date1_idx, sequence_idx) the first in the file is\n"
    "  kept (--keep-last: the last) and the others are dropped. Refuses when\n"
    "  the pieces cannot be followed to the end: use salvage then.\n"
    "  --drop-orphans (FILEKEY, with FILES beside it): also drops keyword\n"
    "  records whose serial number no FILES record has, and repeats of a\n"
    "  file's keyword.\n"
    "  Header fields the set fixes (magic, file type, record length, key\n"
    "  lengths, key types, duplicates, index count) come from the set's\n"
    "  definition; the node size is the one the data file's pieces show.\n"
    "  \"lost\" counts the records of the old data that did not come through:\n"
    "  exactly, when the old index file can still be read (its nodes wherever\n"
    "  its links put them); a data file shorter than its header says is\n"
    "  always a loss.\n"
    "  Nothing is changed in place: the new files are written as\n"
    "  NAME.DA$/NAME.ID$, synced, the old ones copied to NAME.DA%/NAME.ID%,\n"
    "  synced and renamed to NAME.DA~/NAME.ID~ (remove them yourself once\n"
    "  satisfied; a run refuses while they are there), and then the new ones\n"
    "  renamed into place. A link or pipe under any of these names is never\n"
    "  written through. Takes the filebase lock and\n"
    "  first recovers a journal FILEBASE.JNL found in the directory. Prints\n"
    "  what was lost, dropped and fixed, and what the new files hold. Exit\n"
    "  status: 0 rebuilt, every record kept; 1 rebuilt, records lost or\n"
    "  dropped (listed); 2 usage or unreadable files; 3 refused, nothing\n"
    "  changed; 5 the new files could not be written, nothing changed; 6 the\n"
    "  filebase is in use (lock held), nothing changed.\n"
    "\n"
    "zanfb salvage [--keep-first | --keep-last] [--drop-orphans] DIR/FILES|DIR/FILEKEY\n"
    "  For a data file whose piece chain is broken (bad piece marker, file cut\n"
    "  short, wrong header): reads past each break to the next piece that\n"
    "  holds, recovers every whole record and writes a compact new data file\n"
    "  (no free space) and index file. Lists each stretch it could not read\n"
    "  with its position and why. Options, backups, lock, journal and exit\n"
    "  status as for rebuild.\n"
    "\n"
    "Which one: check first (it changes nothing). DAMAGED in indexes only:\n"
    "rebuild. \"bad piece marker\" or \"runs past\" in the data file: salvage.\n"
    "Then check again, and run rebuild --drop-orphans on FILEKEY after FILES\n"
    "lost records.\n"
    "\n"
    "create, recover, rebuild and salvage first take the filebase's writer lock\n"
    "DIR/FILEBASE.LCK (exit status 6, naming the holder, when another program\n"
    "holds it) and recover a journal found there, as recover does. They refuse\n"
    "before writing anything, naming the file and the reason, when the lock\n"
    "file is a link, not a regular file or another user's, or when the journal\n"
    "cannot be used (not a regular file, names other than FILES.DAT, FILES.IDX,\n"
    "FILEKEY.DAT and FILEKEY.IDX, written for other files than those there now,\n"
    "or damaged while the files may be partly written); the journal is then\n"
    "kept. check and dump only read: no lock file, no journal, no recovery;\n"
    "status 6 while a writer holds the lock, 2 while a journal waits (run\n"
    "recover first).\n"
    "\n"
    "Texts are CP437 bytes. In JSON each byte stands for the character of the\n"
    "same number: bytes 0x80-0xFF are written as \\u0080-\\u00FF by dump and\n"
    "read back the same way by create (characters above \\u00FF are refused).\n"
    "Dates are YYYY-MM-DD, stored as the Julian day number, big-endian.\n";

#ifndef ZAN_VERSION
// Used when the build does not define ZAN_VERSION.
#define ZAN_VERSION "2.0"
#endif

// The paragraph of the help that describes command (from "zanfb <command> "
// to the next blank line); "" when the help has none.
std::string command_help(const std::string& command) {
  std::string help = kHelp;
  // The leading blank line and trailing space match only a paragraph heading, not a mention inside
  // another paragraph. They also keep "check" from matching a longer command name.
  size_t start = help.find("\n\nzanfb " + command + " ");
  if (start == std::string::npos) return "";
  // Skips the two newlines so the result starts at "zanfb".
  start += 2;
  size_t end = help.find("\n\n", start);
  // end + 1 keeps the paragraph's last newline; with no later blank line, the rest of the help is
  // returned.
  return help.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Every usage error returns 2, the status the help gives for usage.
int usage() {
  fputs(kUsage, stderr);
  return 2;
}

// The options of the commands main reads itself or looks into for the
// directories they work in.
const option kCheckOptions[] = {{"max", required_argument, nullptr, 0}, {nullptr, 0, nullptr, 0}};
// These are used only to find create's operands here; create_command parses args again with its
// own table.
const option kCreateOptions[] = {{"node-size", required_argument, nullptr, 0},
                                 {"extension-size", required_argument, nullptr, 0},
                                 {"leaf-fill", required_argument, nullptr, 0},
                                 {nullptr, 0, nullptr, 0}};
// These must match dump_command's own table, or the parse here would fail and the read-only check
// below would be skipped for dump.
const option kDumpOptions[] = {{"index", required_argument, nullptr, 0}, {"physical", no_argument, nullptr, 0},
                               {nullptr, 0, nullptr, 0}};

// Checks each operand in turn with the same line limit. The exit status is the highest per-set
// result, so one damaged set (1) beside a sound one (0) exits 1, and an unreadable one exits 2.
int cmd_check(const std::vector<std::string>& args) {
  size_t max_lines = 200;
  ToolArgs a;
  if (!tool_args_parse(args, kCheckOptions, a)) return usage();
  for (const auto& [name, value] : a.options) {
    char* end = nullptr;
    long v = strtol(value.c_str(), &end, 10);
    // --max must be a non-negative decimal integer with nothing after it, so "", "5x" and "-1"
    // give usage. When --max is repeated, the last value read wins.
    if (value.empty() || !end || *end || v < 0) return usage();
    max_lines = (size_t)v;
  }
  const std::vector<std::string>& sets = a.operands;
  // At least one set is required; a bare "zanfb check" prints usage.
  if (sets.empty()) return usage();
  int rc = 0;
  for (const std::string& s : sets) {
    int r = check_file_set(s, stdout, stderr, max_lines);
    if (r > rc) rc = r;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // A run with no command is a usage error.
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  // args holds what follows the command name, and each command parses it from the start.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    fputs(kHelp, stdout);
    return 0;
  }
  if (cmd == "--version") {
    puts("zanfb " ZAN_VERSION);
    return 0;
  }
  // "zanfb COMMAND --help": that command's part of the help.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::string text = command_help(cmd);
    // An unknown command has no paragraph, so its --help falls through to the dispatch below,
    // which ends in usage().
    if (!text.empty()) {
      fputs(text.c_str(), stdout);
      return 0;
    }
  }
  // recover is dispatched before the directory checks below, so those checks never run for it.
  if (cmd == "recover") return recover_command(args);
  // The directories the command works in: the sets' (check, dump) or DIR,
  // the last operand (create). Arguments that do not parse are left to the
  // command's own usage message.
  const option* opts = cmd == "check" ? kCheckOptions : cmd == "dump" ? kDumpOptions : cmd == "create" ? kCreateOptions
                                                                                                     : nullptr;
  ToolArgs parsed;
  // rebuild and salvage get no table here, so this check is skipped for them as well.
  if (opts && tool_args_parse(args, opts, parsed)) {
    const std::vector<std::string>& ops = parsed.operands;
    for (size_t i = 0; i < ops.size(); i++) {
      // For create, only the last operand, DIR, is checked; the JSON file before it is skipped.
      bool is_dir = cmd == "create" && i + 1 == ops.size();
      if (cmd == "create" && !is_dir) continue;
      // For check and dump, each set path is reduced to its directory, and every operand is
      // checked in turn.
      std::string dir = is_dir ? ops[i] : set_directory(ops[i]);
      // create, which writes, goes through guard_directory, while check and dump go through
      // read_only_directory. The first nonzero status is returned before the command runs, for
      // example 6 while a writer holds the lock.
      int rc = cmd == "create" ? guard_directory(dir) : read_only_directory(dir);
      if (rc != 0) return rc;
    }
  }
  if (cmd == "check") return cmd_check(args);
  if (cmd == "create") return create_command(args);
  if (cmd == "dump") return dump_command(args);
  // rebuild and salvage share one command, and the flag selects salvage.
  if (cmd == "rebuild") return rebuild_command(args, false);
  if (cmd == "salvage") return rebuild_command(args, true);
  // Any other command name prints usage and exits 2.
  return usage();
}
