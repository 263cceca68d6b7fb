#include "cli/usage_text.h"

#include <algorithm>

#include "cli/license_text.h"
#include "res/unit_texts.h"

namespace {

// "Bytes Kb Mb ...", as the window's list offers them.
std::string UnitWords() {
    std::string strWords = UnitTextList();
    std::replace(strWords.begin(), strWords.end(), '|', ' ');
    return strWords;
}

}  // namespace

std::string UsageText() {
    return R"(Usage: vantor-cli [OPTION]... SIZE [UNIT] FILE
  or:  vantor-cli --verify [OPTION]... SIZE [UNIT] FILE
  or:  vantor-cli --fill [--seed=N] [--piece=SIZE] [--leave=SIZE] [--resume|--force] DIR
  or:  vantor-cli --check [--resume] DIR
  or:  vantor-cli --probe DIR
Create FILE of exactly SIZE bytes: zeros, pseudo-random bytes, or only the length.
FILE - writes the content to standard output (the report going to standard error);
with --verify, - checks standard input.
Or prove that the medium holding DIR keeps what it claims (each form also takes --json
and --progress).

  SIZE   a whole number, optionally with a suffix written onto it:
         K M G T P E, k m g t p e, KiB MiB GiB TiB PiB EiB   powers of 1024
         KB (or kB) MB GB TB PB EB                            powers of 1000
         nothing else: no fractions, no blank before the suffix
  UNIT   one of the window's units, as a word of its own: )" +
           UnitWords() + R"(
         (Kb = 1024 bytes, Mb = 1024000, each further unit 1000 times the one before),
         so `vantor-cli 5 Mb f` makes the same 5120000 bytes as the window
  -r, --random       pseudo-random content (zeros without it)
      --seed=N       the stream's seed, 0 to 18446744073709551615 (implies --random);
                     without it a fresh seed from the system's entropy, printed in the report
  -q, --quick        only set the length, reserving the space where the file system can
  -f, --force        overwrite an existing file; without it an existing FILE is refused
                     (exit 1, the file untouched)
      --sync         end only once the bytes are on the medium (fdatasync), not in the
                     page cache; the report says whether they were synced
      --verify       write nothing: check that FILE is exactly SIZE bytes of what such a run
                     writes (zeros, or the stream of --seed), reading the medium, not the
                     page cache; a difference names its first offset and the count of
                     differing blocks
      --progress, --no-progress
                     bytes, percent, rate and time left on stderr, redrawn at most
                     10 times a second; on by default when stderr is a terminal
      --json         one JSON object on stdout: total, written, seconds, bytes_per_second,
                     mode, seed, synced, allocated, filesystem, and error when the run failed
      --fill DIR     write check files into DIR/vantor-fill/ until DIR's free space, less
                     --leave (default 0), is used; each at most --piece (default 1G) and
                     never more than the file system's largest file; synced. Every
                     4096-byte block names its place, from --seed or a fresh seed. A DIR
                     that holds a fill is refused unless --resume (go on with it) or
                     --force (remove its check files first, and nothing else)
      --check DIR    read the fill back from the medium and account for every byte: good,
                     changed, corrupted, aliased (found at the wrong place), unreadable,
                     missing; the usable prefix and the bad ranges; --resume goes on with
                     a check that was interrupted
      --probe DIR    a quick verdict: tagged samples across the free space, read back past
                     the cache; tests file offsets, not raw sectors (--fill is the proof)
  -h, --help         usage on stdout, exit 0
  -V, --version      the version, copyright and licence, exit 0
Byte counts are printed as plain digits, with a rounded form beside them.
Errors go to stderr only; a failed run prints nothing on stdout but its JSON object.
Exit status: 0 done, verified or good, 1 the run or check could not be done, 2 a usage
error, 3 --verify found the file or stream differing (other bytes, another length,
unreadable), or --check or --probe found the medium losing or altering data (unreadable
blocks included).
A run ended by SIGINT, SIGTERM or SIGHUP stops after the write in flight, reports, and then
ends by that signal (a shell shows 130, 143 or 129); a second signal ends it at once.
)";
}

std::string VersionText() {
    return std::string("vantor-cli " VANTOR_VERSION_TEXT "\n") + g_szCopyrightLine +
           "\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
