#include "cli/usage_text.h"

#include <algorithm>

#include "res/unit_texts.h"
#include "cli/license_text.h"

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
Create FILE of exactly SIZE bytes: zeros, pseudo-random bytes, or only the length.

  SIZE   a whole number, optionally with a suffix written onto it:
         K M G T P E        powers of 1024 (as fallocate and truncate read them)
         KiB MiB GiB TiB PiB EiB   powers of 1024
         KB MB GB TB PB EB  powers of 1000
  UNIT   one of the window's units, as a word of its own: )" +
           UnitWords() + R"(
         (Kb = 1,024 bytes, Mb = 1,024,000, each further unit 1000 times the one before),
         so `vantor-cli 5 Mb f` makes the same 5,120,000 bytes as the window
  -r, --random       pseudo-random content (zeros without it)
      --seed=N       the stream's seed, 0 to 18446744073709551615 (implies --random);
                     without it a fresh seed from the system's entropy, printed in the report
  -q, --quick        only set the length, reserving the space where the file system can
  -f, --force        overwrite an existing file; without it an existing FILE is refused
                     (exit 1, the file untouched)
      --verify       write nothing: check that FILE is exactly SIZE bytes of what such a run
                     writes (zeros, or the stream of --seed), reading the medium, not the
                     page cache; a difference names its first offset and the count of
                     differing blocks
      --progress, --no-progress
                     bytes, percent, rate and time left on stderr, redrawn at most
                     10 times a second; on by default when stderr is a terminal
      --json         one JSON object on stdout: total, written, seconds, bytes per second,
                     mode, seed, the file's allocated bytes, the file system's type
  -h, --help         usage on stdout, exit 0
  -V, --version      "vantor-cli )" VANTOR_VERSION_TEXT R"(" and the licence, exit 0
Exit status: 0 done or verified, 1 an error or a verify difference, 2 a usage error,
130 interrupted.
)";
}

std::string VersionText() {
    return std::string("vantor-cli " VANTOR_VERSION_TEXT "\n\n") + g_szLicenseText;
}
