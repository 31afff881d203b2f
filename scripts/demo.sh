#!/usr/bin/env bash
# Builds zanchk and zanfb (only these two, so the demo comes quickly; the
# tests are built by scripts/test.sh), sets up the small demo BBS described
# in demo/ under build/demo/ (or $BUILD_DIR/demo), and runs zanchk on it: once in
# safe mode, then for real on area 1, through the dialogue (saved as a batch
# file and run again) and for real on area 2, then checks the filebase; at
# the end one run over both areas, an import of new uploads and a purge of
# OFFLINE records in safe mode.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# SKIP_BUILD=1 uses the programs already built in $BUILD_DIR.
[ "${SKIP_BUILD:-0}" = 1 ] || bash scripts/build.sh zanchk zanfb
BUILD_DIR=${BUILD_DIR:-build}
BIN=$(cd "$BUILD_DIR" && pwd)
DEMO=$BIN/demo

say() { printf '\n\033[1m==== %s\033[0m\n' "$*"; }
explain() { printf '%s\n' "$@"; }

say "Setting up the demo BBS in $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/c/ZAN/MAIN" "$DEMO/d" "$DEMO/home" "$DEMO/work"
# The filebase (FILES, FILEKEY) with ZANBBS.CNF and FORUM.DAT, made through the engine.
"$BIN/zanfb" create "$ROOT/demo/filebase.json" "$DEMO/c/ZAN/MAIN"
# The files on disk, with their sizes and dates.
while read -r drive path size stamp_date stamp_time; do
  case "$drive" in ''|'#'*) continue ;; esac
  host="$DEMO/$(echo "$drive" | tr 'A-Z' 'a-z')/$path"
  mkdir -p "$(dirname "$host")"
  head -c "$size" /dev/zero | tr '\0' 'x' > "$host"
  touch -d "$stamp_date $stamp_time" "$host"
done < "$ROOT/demo/disk.txt"
# One real ZIP archive that carries a FILE_ID.DIZ (see step 3).
cp "$ROOT/demo/KEEN1.ZIP" "$DEMO/c/FILES/PUZZLE/KEEN1.ZIP"
touch -d "1992-01-10 12:00" "$DEMO/c/FILES/PUZZLE/KEEN1.ZIP"
# zanchk's own files: the parameter file (walk the whole drive C), the
# keyword exclusion list and an exclude file.
cp "$ROOT/demo/DIRS.TXT" "$ROOT/demo/KEYWORDS.XCL" "$ROOT/demo/ZANCHK.XCL" "$DEMO/home/"

export V_DRIVES="C=$DEMO/c;D=$DEMO/d"
export V_HOME="$DEMO/home"
unset V_PARMS V_LOG V_DIR
LOG=$V_HOME/ZANCHK.LOG
# Runs zanchk from the work directory with ZAN's default path C:\ZAN\MAIN,
# then shows what the run added to the log.
zanchk() {
  local before
  before=$(log_size)
  (cd "$DEMO/work" && "$BIN/zanchk" 'C:\ZAN\MAIN' "$@" </dev/null)
  show_log "$before"
}
# Shows what was added to the log since it held $1 bytes.
show_log() {
  printf '\n---- added to the log %s:' "$LOG"
  tail -c +"$(($1 + 1))" "$LOG"
}
log_size() { if [ -f "$LOG" ]; then stat -c %s "$LOG"; else echo 0; fi; }

explain "" \
  "Drive C: is $DEMO/c, drive D: (a CD-ROM) is $DEMO/d (V_DRIVES)." \
  "ZAN lives in C:\\ZAN\\MAIN; the file areas are C:\\FILES\\ARCADE, \\PUZZLE (area 1," \
  "games) and C:\\FILES\\DISKUTIL, \\ARCHIVE (area 2, utilities). Since the files" \
  "were catalogued, some were moved, deleted, replaced by newer or bigger" \
  "versions, and some arrived without a record."

say "1. Area 1 in safe mode (/F): nothing is written to the filebase"
explain "zanchk walks every record of area 1, looks for its file (in its own" \
  "directory, then in every directory of drive C, as DIRS.TXT asks), and shows what" \
  "it would do: new dates and sizes (/D /Z), new locations (LOC), missing" \
  "files marked OFFLINE (/O), descriptions word-wrapped without box-drawing" \
  "characters (/W /H), keywords rebuilt from the short descriptions (/Y), and" \
  "files nobody catalogued (/T). Records ending NOT CHANGED are overwritten on" \
  "the screen by the next one; every other verdict stays and goes to the log."
cat "$DEMO"/c/ZAN/MAIN/FILE*.* > "$DEMO/work/filebase.before"
zanchk "/P$V_HOME/DIRS.TXT" /R /A1 /VD /D /Z /O /W /H /Y /e /x /T /l /F
if ! cat "$DEMO"/c/ZAN/MAIN/FILE*.* | cmp -s - "$DEMO/work/filebase.before"; then
  echo "safe mode changed the filebase" >&2
  exit 1
fi

say "2. Area 1 for real"
explain "The same run without /F: the filebase now changes exactly as the safe" \
  "run said, and the log gets the same lines. The directory list ZANCHK.DIR" \
  "saved by run 1 is reused (/r)."
zanchk "/P$V_HOME/DIRS.TXT" /r /A1 /VD /D /Z /O /W /H /Y /e /x /t /l /f
if cat "$DEMO"/c/ZAN/MAIN/FILE*.* | cmp -s - "$DEMO/work/filebase.before"; then
  echo "the real run left the filebase unchanged" >&2
  exit 1
fi

say "3. FILE_ID.DIZ (/E) for area 1, subject 2"
explain "KEEN1.ZIP is a real archive; its record says only \"A game.\". With /E zanchk" \
  "reads the archive's members, takes the description, short description and" \
  "keywords from its FILE_ID.DIZ (read in the program; no shell, no temporary" \
  "file) and appends a summary line of the members and their dates (DIZ)."
zanchk "/P$V_HOME/DIRS.TXT" /r /A1 /S2 /VD /D /Z /O /W /H /Y /E /x /t /l /f
echo
"$BIN/zanfb" dump "$DEMO/c/ZAN/MAIN/FILES" | grep '"KEEN1.ZIP"'

say "4. No switches: the dialogue, saved as a batch file"
explain "Run without switches, zanchk asks for everything, each question after its" \
  "explanation; only the first character of an answer counts and ENTER takes the" \
  "default. The answers below come from a here-document (they are not echoed):" \
  "no partitions to walk, exclude the CD-ROM D:, area 2, all subjects, keep" \
  "missing files OFFLINE (n), re-index keywords without pre-loading, no exclude" \
  "file, safe mode, and save the switches as NIGHTLY.TXT (saved as NIGHTLY.BAT)."
before=$(log_size)
rm -f "$DEMO/work/NIGHTLY.BAT"
(cd "$DEMO/work" && "$BIN/zanchk" 'C:\ZAN\MAIN' <<'ANSWERS'

D

2



n


y
n

n

y
y
NIGHTLY.TXT
ANSWERS
)
show_log "$before"
# The run's log lines without its header line (time and command line differ).
log_lines() { tail -c +"$(($1 + 1))" "$LOG" | grep -v '^==== '; }
dialogue_log=$(log_lines "$before")
echo
explain "" "The saved batch file, one line for sh:"
cat "$DEMO/work/NIGHTLY.BAT"
echo

say "5. The batch file run again: the same options, the same log lines"
explain "Partitions to walk are not saved (name them in a /P parameter file)," \
  "so the batch file asks for them again; without a terminal the question ends" \
  "at once, and so does the offer to save."
before=$(log_size)
(cd "$DEMO/work" && sh NIGHTLY.BAT </dev/null)
show_log "$before"
if [ "$(log_lines "$before")" != "$dialogue_log" ]; then
  echo "the batch file did not repeat the run of the dialogue" >&2
  exit 1
fi

say "6. Area 2 for real, deleting missing files, leaving the CD-ROM alone"
explain "Missing files are now deleted with their keywords (/o). Drive D: is an" \
  "excluded volume (/VD): NORTON.ZIP is not checked although its file differs." \
  "ZANCHK.XCL lists LHA213.EXE with the flag D: its date is left alone."
zanchk "/P$V_HOME/DIRS.TXT" /r /A2 /VD /D /Z /o /W /H /Y /e /x /t /l /f

say "Lost files found by run 1 ($V_HOME/ZANCHK.LST)"
explain "Files in the directories area 1 used that no record of area 1 matched" \
  "(ARJ241A.EXE belongs to area 2, which was not verified in that run)."
cat "$V_HOME/ZANCHK.LST"
echo

say "7. Is the filebase still sound? (zanfb check)"
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"
explain "" "Look inside with: $BUILD_DIR/zanfb dump $DEMO/c/ZAN/MAIN/FILES"

say "8. A damaged filebase given back (zanfb rebuild), and zanchk on it again"
explain "Half of FILES.IDX is overwritten with zeros, as a crash in the middle of" \
  "a write might leave it. zanfb check says DAMAGED and zanchk would refuse to" \
  "write through it; zanfb rebuild makes every index afresh from FILES.DAT," \
  "keeping the old files as FILES.DA~ and FILES.ID~."
IDX="$DEMO/c/ZAN/MAIN/FILES.IDX"
SIZE=$(stat -c %s "$IDX")
head -c "$((SIZE - SIZE / 2))" /dev/zero | dd of="$IDX" bs=1 seek="$((SIZE / 2))" conv=notrunc status=none
"$BIN/zanfb" check --max 5 "$DEMO/c/ZAN/MAIN/FILES" || true
"$BIN/zanfb" rebuild "$DEMO/c/ZAN/MAIN/FILES"
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"
zanchk "/P$V_HOME/DIRS.TXT" /r /A1 /D /Z /O /W /H /Y /e /x /t /l /f
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"
rm -f "$DEMO"/c/ZAN/MAIN/FILES.DA~ "$DEMO"/c/ZAN/MAIN/FILES.ID~

say "9. Both areas in one run (/A1,2), with one lost-file list"
explain "/A1,2 walks area 1, then area 2, each with its own Area headings, in one" \
  "run: the filebase is opened and the directory list built once, and the summary" \
  "gives the totals and a line per area. The lost-file list (/T, started afresh" \
  "here) is written once after the last area, so ARJ241A.EXE, which a record of" \
  "area 2 matches, is no longer lost (LHA213.EXE still is: its exclude entry D" \
  "keeps its record from looking it up). --all-areas would also take area 0."
rm -f "$V_HOME/ZANCHK.LST"
zanchk "/P$V_HOME/DIRS.TXT" /r /A1,2 /VD /D /Z /O /W /H /Y /e /x /T /l /f
echo
cat "$V_HOME/ZANCHK.LST"
echo
if grep -q 'ARJ241A.EXE' "$V_HOME/ZANCHK.LST"; then
  echo "a file of area 2 was listed as lost in a run over both areas" >&2
  exit 1
fi
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"

say "10. A report of the run for scripts (--report, JSON Lines)"
explain "Since the last run PACMAN.ZIP got a newer version and TETRIS.ZIP moved to" \
  "C:\\FILES\\NEW. A nightly run over both areas: with --report FILE zanchk also" \
  "writes one JSON object per record that it shows or logs (--report-all: every" \
  "record) and a summary object; the file appears under its name only once" \
  "complete. --quiet keeps the console to the changes and the summary."
touch -d "1995-08-01 12:00" "$DEMO/c/FILES/ARCADE/PACMAN.ZIP"
mv "$DEMO/c/FILES/PUZZLE/TETRIS.ZIP" "$DEMO/c/FILES/NEW/TETRIS.ZIP"
REPORT=$DEMO/work/report.jsonl
zanchk "/P$V_HOME/DIRS.TXT" /r /A1,2 /VD /D /Z /O /W /H /Y /e /x /t /l /f --quiet --report "$REPORT"
echo
explain "" "The report's record objects, and what changed in each (jq):"
jq -c 'select(.type == "record") | {area, name, verdict, location, upload_date, size} | del(..|nulls)' "$REPORT"
explain "" "Its summary object:"
jq -c 'select(.type == "summary") | {verified, changed, offline, deleted, start, "end": .end}' "$REPORT"

say "11. An OFFLINE file back on disk (--reattach)"
explain "Run 2 marked FROGGER.ZIP OFFLINE: its file was gone. It is back now, in" \
  "C:\\FILES\\ARCADE (a CD-ROM inserted again, a share remounted). With --reattach" \
  "an OFFLINE record whose name is in exactly one directory the run looks at gets" \
  "that location back, with the file's date and size (CHANGED ... LOC); a name in" \
  "several directories is logged and left OFFLINE."
head -c 30500 /dev/zero | tr '\0' 'x' > "$DEMO/c/FILES/ARCADE/FROGGER.ZIP"
touch -d "1993-08-08 12:00" "$DEMO/c/FILES/ARCADE/FROGGER.ZIP"
zanchk "/P$V_HOME/DIRS.TXT" /r /A1 /VD /D /Z /O /W /H /Y /e /x /t /l /f --reattach --report "$REPORT"
echo
jq -c 'select(.type == "record" and .reattached) | {name, verdict, location}' "$REPORT"
"$BIN/zanfb" dump "$DEMO/c/ZAN/MAIN/FILES" | grep '"FROGGER.ZIP"'
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"

say "12. New uploads into the filebase (--import)"
explain "Four files arrived in C:\\FILES\\UPLOADS: GALMINER.ZIP (a real archive with a" \
  "FILE_ID.DIZ), README.TXT, \"Read me first.txt\" (no DOS 8.3 name) and a copy of" \
  "TETRIS.ZIP (area 1 has a record of that name). --import adds a record with its" \
  "keywords for each file the area has none of, in area 1, subject 1 (/A1 /S1);" \
  "the record's bytes whose meaning is unknown are copied from PACMAN.ZIP, a record" \
  "the BBS made (--template 1). First in safe mode with a report, then for real;" \
  "a second import finds every file recorded and adds nothing."
mkdir -p "$DEMO/c/FILES/UPLOADS"
cp "$ROOT/demo/GALMINER.ZIP" "$DEMO/c/FILES/UPLOADS/GALMINER.ZIP"
touch -d "1995-09-03 12:00" "$DEMO/c/FILES/UPLOADS/GALMINER.ZIP"
printf 'Read me.\r\n' > "$DEMO/c/FILES/UPLOADS/README.TXT"
printf 'Read me first.\r\n' > "$DEMO/c/FILES/UPLOADS/Read me first.txt"
cp "$DEMO/c/FILES/NEW/TETRIS.ZIP" "$DEMO/c/FILES/UPLOADS/TETRIS.ZIP"
cat "$DEMO"/c/ZAN/MAIN/FILE*.* > "$DEMO/work/filebase.before"
zanchk --import 'C:\FILES\UPLOADS' /A1 /S1 --template 1 /E /W /F --report "$REPORT"
if ! cat "$DEMO"/c/ZAN/MAIN/FILE*.* | cmp -s - "$DEMO/work/filebase.before"; then
  echo "the safe import changed the filebase" >&2
  exit 1
fi
echo
jq -c 'select(.type == "record") | {name, verdict, short_description, keywords, reason} | del(..|nulls)' "$REPORT"
zanchk --import 'C:\FILES\UPLOADS' /A1 /S1 --template 1 /E /W /f
echo
"$BIN/zanfb" dump "$DEMO/c/ZAN/MAIN/FILES" | grep -E '"(GALMINER.ZIP|README.TXT)"'
"$BIN/zanfb" check "$DEMO/c/ZAN/MAIN/FILES" "$DEMO/c/ZAN/MAIN/FILEKEY"
cat "$DEMO"/c/ZAN/MAIN/FILE*.* > "$DEMO/work/filebase.before"
zanchk --import 'C:\FILES\UPLOADS' /A1 /S1 --template 1 /E /W /f --quiet
if ! cat "$DEMO"/c/ZAN/MAIN/FILE*.* | cmp -s - "$DEMO/work/filebase.before"; then
  echo "a second import changed the filebase" >&2
  exit 1
fi

say "13. OFFLINE records purged (--purge-offline), in safe mode"
explain "QBERT.ZIP has been OFFLINE since the filebase was made. --purge-offline" \
  "deletes such records with their keywords (FILE DELETED, counted as purged);" \
  "safe mode (/F) shows it and writes nothing."
zanchk "/P$V_HOME/DIRS.TXT" /r /A1 /S1 /VD /D /Z /O /W /H /y /e /x /t /l /F --purge-offline
