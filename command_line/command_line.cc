#include "command_line/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/list.h"
#include "command_line/version.h"
#include "export/csv_name.h"
#include "export/english_reporter.h"
#include "export/export_driver.h"
#include "export/parallel_runner.h"
#include "platform/console.h"
#include "record_file/filen.h"

namespace command_line {
namespace {

constexpr const char usage_text[] =
    "Usage: dat2csv [OPTION]... [DIR]\n"
    "Convert the securities of a price data directory DIR (the current directory by\n"
    "default) to CSV files, one for each security. The index and price files are only\n"
    "read, never written.\n"
    "\n"
    "Run with no arguments at all, dat2csv is the old DOS program: it converts the\n"
    "intraday securities of the current directory into CSV files beside them, with\n"
    "its messages in Russian (code page 866) on the standard output.\n"
    "\n"
    "  -o, --output-dir=DIR   write the CSV files into DIR, made with its parents if\n"
    "                           missing (default: the data directory)\n"
    "  -f, --format=FORMAT    dos (default): dates MM/DD/YYYY, times HHMM, quoted\n"
    "                           header, CR LF; iso: dates YYYY-MM-DD, times HH:MM:SS,\n"
    "                           bare header, LF; the numbers are the same\n"
    "  -a, --all-periods      export every period, not only intraday (I); a security\n"
    "                           of period P goes to NAME.P.csv\n"
    "  -l, --list             convert nothing; list the securities and what a\n"
    "                           conversion would do\n"
    "  -n, --no-clobber       leave an existing CSV file as it is and skip its security\n"
    "  -j, --jobs=N           convert N securities at a time (default: the number of\n"
    "                           processors); the result is the same for every N\n"
    "  -v, --verbose          tell of every CSV file written and security skipped\n"
    "  -q, --quiet            tell of errors only\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  everything that could be exported was, and nothing was reported\n"
    " 1  the run finished, but something was reported\n"
    " 2  a usage error, or the data directory could not be read (nothing converted)\n"
    " 3  a CSV file could not be written whole\n";

constexpr int usage_status = 2;
constexpr unsigned most_jobs = 64;
// A data directory's files are named within the record file's 255 characters: its path, a
// '/' and the longest name, "f255.dat".
constexpr std::size_t longest_dir = record_file::filen_t::name_capacity - 1 - 9;
// A CSV file's path is the output directory, a '/' and the longest CSV file name: a longer
// directory would cut the names short.
constexpr std::size_t longest_output_dir =
    platform::path_capacity - 1 - 1 - (csv_export::csv_file_bytes - 1);

struct cli_options_t {
  const char* dir = nullptr;
  const char* output_dir = nullptr;
  csv_export::csv_format_t format = csv_export::csv_format_t::dos;
  bool all_periods = false;
  bool list = false;
  bool no_clobber = false;
  bool verbose = false;
  bool quiet = false;
  unsigned jobs = 0;  // 0: the processors this run may use
};

void say(platform::host_t& host, const char* text) {
  platform::text_stream_t& err = host.console().err();
  err.put(text);
  err.flush();
}

int usage_error(platform::host_t& host, const char* message) {
  char line[4096 + 128];
  std::snprintf(line, sizeof line, "dat2csv: %s\nTry 'dat2csv --help' for more information.\n",
                message);
  say(host, line);
  return usage_status;
}

// Tells of a directory name longer than most bytes (the name, cut short, then the limit).
bool too_long(platform::host_t& host, const char* dir, const char* what, std::size_t most) {
  if (!dir || std::strlen(dir) <= most) return false;
  char message[4096 + 64];
  std::snprintf(message, sizeof message, "'%s': name too long for %s (at most %zu bytes)", dir,
                what, most);
  say(host, "dat2csv: ");
  say(host, message);
  say(host, "\n");
  return true;
}

bool parse_jobs(const char* text, unsigned& jobs) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*end != 0 || errno != 0 || n == 0) return false;
  jobs = n > most_jobs ? most_jobs : static_cast<unsigned>(n);
  return true;
}

// Parses argv into options; 0 to go on, or the status to end with at once (help, version, a
// usage error).
int parse(platform::host_t& host, int argc, char** argv, cli_options_t& o, bool& done) {
  static const option long_options[] = {{"output-dir", required_argument, nullptr, 'o'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"all-periods", no_argument, nullptr, 'a'},
                                        {"list", no_argument, nullptr, 'l'},
                                        {"no-clobber", no_argument, nullptr, 'n'},
                                        {"jobs", required_argument, nullptr, 'j'},
                                        {"verbose", no_argument, nullptr, 'v'},
                                        {"quiet", no_argument, nullptr, 'q'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  done = false;
  opterr = 0;  // the messages are ours, the same on every host
  optind = 0;  // a fresh scan, also for a second run in one process
  char message[4096 + 64];
  for (;;) {
    const int c = getopt_long(argc, argv, ":o:f:alnj:vqhV", long_options, nullptr);
    if (c == -1) break;
    const char* given = argv[optind - 1];
    switch (c) {
      case 'o':
        o.output_dir = optarg;
        break;
      case 'f':
        if (std::strcmp(optarg, "dos") == 0) {
          o.format = csv_export::csv_format_t::dos;
        } else if (std::strcmp(optarg, "iso") == 0) {
          o.format = csv_export::csv_format_t::iso;
        } else {
          std::snprintf(message, sizeof message,
                        "invalid argument '%s' for '--format' (dos or iso)", optarg);
          done = true;
          return usage_error(host, message);
        }
        break;
      case 'a':
        o.all_periods = true;
        break;
      case 'l':
        o.list = true;
        break;
      case 'n':
        o.no_clobber = true;
        break;
      case 'j':
        if (!parse_jobs(optarg, o.jobs)) {
          std::snprintf(message, sizeof message, "invalid number of jobs: '%s'", optarg);
          done = true;
          return usage_error(host, message);
        }
        break;
      case 'v':
        o.verbose = true;
        o.quiet = false;
        break;
      case 'q':
        o.quiet = true;
        o.verbose = false;
        break;
      case 'h':
        host.console().out().put(usage_text);
        done = true;
        return 0;
      case 'V':
        host.console().out().put("dat2csv " DAT2CSV_VERSION "\n");
        done = true;
        return 0;
      case ':':
        // Some getopt_long implementations (mingw-w64's) also return ':' for an argument
        // given to an option that takes none.
        if (std::strncmp(given, "--", 2) == 0 && std::strchr(given, '=')) {
          std::snprintf(message, sizeof message, "option '%.*s' doesn't allow an argument",
                        static_cast<int>(std::strchr(given, '=') - given), given);
        } else if (std::strncmp(given, "--", 2) == 0) {
          std::snprintf(message, sizeof message, "option '%s' requires an argument", given);
        } else {
          std::snprintf(message, sizeof message, "option requires an argument -- '%c'", optopt);
        }
        done = true;
        return usage_error(host, message);
      default:
        if (std::strncmp(given, "--", 2) == 0) {
          const char* equals = std::strchr(given, '=');
          if (optopt != 0 && equals) {
            std::snprintf(message, sizeof message, "option '%.*s' doesn't allow an argument",
                          static_cast<int>(equals - given), given);
          } else {
            std::snprintf(message, sizeof message, "unrecognized option '%s'", given);
          }
        } else {
          std::snprintf(message, sizeof message, "invalid option -- '%c'", optopt);
        }
        done = true;
        return usage_error(host, message);
    }
  }
  if (optind < argc) o.dir = argv[optind++];
  if (optind < argc) {
    std::snprintf(message, sizeof message, "extra operand '%s'", argv[optind]);
    done = true;
    return usage_error(host, message);
  }
  if (too_long(host, o.dir, "a data directory", longest_dir) ||
      too_long(host, o.output_dir, "an output directory", longest_output_dir)) {
    done = true;
    return usage_status;
  }
  return 0;
}

// The status of a run whose output is all written; a standard output that could not be
// written (a full disk, a closed pipe) is an error of its own.
int ended(platform::host_t& host, int status) {
  platform::console_t& console = host.console();
  console.flush();
  if (!console.out().failed()) return status;
  char reason[256];
  host.error_text(host.last_error(), reason, sizeof reason);
  char line[320];
  std::snprintf(line, sizeof line, "dat2csv: write error: %s\n", reason);
  say(host, line);
  return status == 0 ? 1 : status;
}

}  // namespace

int run(platform::host_t& host, int argc, char** argv) {
  if (argc <= 1) return csv_export::run_export(host);

  platform::console_t& console = host.console();
  console.out().set_line_end(platform::line_end_t::lf);
  cli_options_t o;
  bool done = false;
  const int status = parse(host, argc, argv, o, done);
  if (done) return ended(host, status);
  csv_export::english_reporter_t reporter(host, o.verbose, o.quiet);
  const char* dir = o.dir ? o.dir : "";
  if (o.list) return ended(host, list(host, reporter, dir, o.all_periods));

  csv_export::export_options_t options;
  options.data_dir = dir;
  options.output_dir = o.output_dir;
  options.price_mode = 0;  // read only: write-protected copies convert
  options.format = o.format;
  options.all_periods = o.all_periods;
  options.no_clobber = o.no_clobber;
  options.command_line_names = true;
  options.reporter = &reporter;
  options.reported_status = 1;
  options.unreadable_status = 2;
  unsigned jobs = o.jobs;
  if (jobs == 0) {
    const unsigned processors = host.processors();
    jobs = processors > most_jobs ? most_jobs : processors;
  }
  csv_export::parallel_runner_t parallel(jobs);
  if (jobs > 1) options.runner = &parallel;
  return ended(host, csv_export::run_export(host, options));
}

}  // namespace command_line
