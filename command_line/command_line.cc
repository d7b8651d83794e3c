#include "command_line/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    "  -f, --format=FORMAT    dos (default): the old program's files, dates\n"
    "                           MM/DD/YYYY, times HHMM, quoted header, CR LF;\n"
    "                           iso: dates YYYY-MM-DD, times HH:MM:SS, bare header,\n"
    "                           LF: the format for spreadsheets, pandas and SQLite,\n"
    "                           as its dates sort; the numbers are the same\n"
    "  -a, --all-periods      export every period, not only intraday (I); a security\n"
    "                           of period P goes to NAME.P.csv\n"
    "  -s, --security=PATTERN convert only the securities whose name (as in its CSV\n"
    "                           name, without .csv and the period) or price file\n"
    "                           (f3.dat) matches the shell PATTERN, ASCII letters in\n"
    "                           either case; may be given more than once\n"
    "      --from=DATE        write only the rows dated DATE (YYYY-MM-DD) or later\n"
    "      --to=DATE          write only the rows dated DATE or earlier; a security\n"
    "                           with no row in the range gets no CSV file\n"
    "  -u, --update           skip a security whose CSV file is not older than its\n"
    "                           price file\n"
    "  -c, --stdout           write the CSV of the one security selected to the\n"
    "                           standard output (status 2 unless exactly one)\n"
    "  -l, --list             convert nothing; list the securities and what this\n"
    "                           conversion would do, every option applied\n"
    "  -n, --no-clobber       leave an existing CSV file alone and skip its security\n"
    "  -j, --jobs=N           convert N securities at a time (default: the number of\n"
    "                           processors); the result is the same for every N\n"
    "  -v, --verbose          tell of every CSV file written and security skipped\n"
    "  -q, --quiet            tell of errors only\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  everything that could be exported was, and nothing was reported\n"
    " 1  the run finished, but something was reported, or it converted nothing\n"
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
  csv::csv_format_t format = csv::csv_format_t::dos;
  bool all_periods = false;
  bool list = false;
  bool no_clobber = false;
  bool verbose = false;
  bool quiet = false;
  bool update = false;
  bool to_stdout = false;
  std::vector<const char*> patterns;
  csv_export::date_range_t range;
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

// A date as YYYY-MM-DD, a day of the calendar, as year x 10000 + month x 100 + day.
bool parse_date(const char* text, std::int32_t& date) {
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {};
  const int offsets[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < lengths[p]; ++k) {
      const char c = text[offsets[p] + k];
      if (c < '0' || c > '9') return false;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const int year = parts[0], month = parts[1], day = parts[2];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  date = year * 10000 + month * 100 + day;
  return true;
}

// The argument element getopt was reading when it stopped: inside a bundle of short options
// optind has not moved on yet.
const char* element_of(char** argv, int before, int after) {
  return after == before ? argv[after] : argv[after - 1];
}

// For a long option element ("--ver" or "--ver=x") that is a prefix of more than one long
// option and names none whole: getopt's ambiguity message.
bool ambiguous(const option* options, const char* element, char* message, std::size_t cap) {
  const char* name = element + 2;
  const std::size_t n = std::strcspn(name, "=");
  std::string matches;
  int count = 0;
  for (const option* o = options; o->name; ++o) {
    if (std::strncmp(o->name, name, n) != 0) continue;
    if (std::strlen(o->name) == n) return false;
    matches += std::string(" '--") + o->name + "'";
    ++count;
  }
  if (count < 2) return false;
  std::snprintf(message, cap, "option '--%.*s' is ambiguous; possibilities:%s", static_cast<int>(n),
                name, matches.c_str());
  return true;
}

// Parses argv into options; 0 to go on, or the status to end with at once (help, version, a
// usage error).
int parse(platform::host_t& host, int argc, char** argv, cli_options_t& o, bool& done) {
  constexpr int from_option = 256;
  constexpr int to_option = 257;
  static const option long_options[] = {{"output-dir", required_argument, nullptr, 'o'},
                                        {"format", required_argument, nullptr, 'f'},
                                        {"all-periods", no_argument, nullptr, 'a'},
                                        {"security", required_argument, nullptr, 's'},
                                        {"from", required_argument, nullptr, from_option},
                                        {"to", required_argument, nullptr, to_option},
                                        {"update", no_argument, nullptr, 'u'},
                                        {"stdout", no_argument, nullptr, 'c'},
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
    const int before = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv, ":o:f:as:uclnj:vqhV", long_options, nullptr);
    if (c == -1) break;
    const char* given = element_of(argv, before, optind);
    switch (c) {
      case 'o':
        o.output_dir = optarg;
        break;
      case 'f':
        if (std::strcmp(optarg, "dos") == 0) {
          o.format = csv::csv_format_t::dos;
        } else if (std::strcmp(optarg, "iso") == 0) {
          o.format = csv::csv_format_t::iso;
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
      case 's':
        o.patterns.push_back(optarg);
        break;
      case from_option:
      case to_option:
        if (!parse_date(optarg, c == from_option ? o.range.from : o.range.to)) {
          std::snprintf(message, sizeof message, "invalid date '%s' for '--%s' (YYYY-MM-DD)",
                        optarg, c == from_option ? "from" : "to");
          done = true;
          return usage_error(host, message);
        }
        break;
      case 'u':
        o.update = true;
        break;
      case 'c':
        o.to_stdout = true;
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
        host.console().out().put(
            "dat2csv " DAT2CSV_VERSION
            "\n"
            "Copyright (C) 2026 dat2csv maintainers\n"
            "License Expat (also known as MIT): see the copyright file that comes with it.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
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
        if (std::strncmp(given, "--", 2) == 0 &&
            ambiguous(long_options, given, message, sizeof message)) {
          done = true;
          return usage_error(host, message);
        }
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
  if (o.range.from != 0 && o.range.to != 0 && o.range.from > o.range.to) {
    std::snprintf(message, sizeof message, "'--from' is after '--to': no row can be written");
    done = true;
    return usage_error(host, message);
  }
  const char* conflict = o.list         ? "--list"
                         : o.output_dir ? "--output-dir"
                         : o.no_clobber ? "--no-clobber"
                         : o.update     ? "--update"
                                        : nullptr;
  if (o.to_stdout && conflict) {
    std::snprintf(message, sizeof message, "options '--stdout' and '%s' cannot go together",
                  conflict);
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

// Why a conversion run wrote no CSV, in one line; "" when it needs no words (nothing was
// asked of it, or what was asked is already done).
std::string nothing_converted(const csv_export::outcome_t& outcome, const cli_options_t& o) {
  using csv_export::skip_t;
  if (outcome.exported > 0 || outcome.count(skip_t::up_to_date) > 0) return "";
  if (!o.patterns.empty() && outcome.count(skip_t::not_selected) == outcome.entries) {
    std::string line = "no security matches";
    for (std::size_t i = 0; i < o.patterns.size(); ++i) {
      char quoted[3 * 4096];
      csv_export::quote_name(o.patterns[i], quoted, sizeof quoted);
      line += std::string(i == 0 ? " " : " or ") + (quoted[0] == '\'' ? "" : "'") + quoted +
              (quoted[0] == '\'' ? "" : "'");
    }
    return line;
  }
  if (outcome.entries == 0) return "nothing converted: master lists no securities";
  struct reason_t {
    skip_t skip;
    const char* one;
    const char* many;
  };
  const reason_t reasons[] = {
      {skip_t::not_intraday, "security is not intraday", "securities are not intraday"},
      {skip_t::too_few_fields, "security has too few fields", "securities have too few fields"},
      {skip_t::bad_record_length, "security has a wrong record length",
       "securities have a wrong record length"},
      {skip_t::cannot_open_prices, "price file cannot be opened", "price files cannot be opened"},
      {skip_t::not_replaced, "CSV file exists (-n keeps it)", "CSV files exist (-n keeps them)"},
      {skip_t::cannot_write, "CSV file cannot be written", "CSV files cannot be written"},
      {skip_t::no_rows_in_range, "security has no row in the date range",
       "securities have no row in the date range"},
  };
  std::string line;
  for (const reason_t& r : reasons) {
    const std::int32_t n = outcome.count(r.skip);
    if (n == 0) continue;
    line += line.empty() ? "nothing converted: " : ", ";
    line += std::to_string(n) + " " + (n == 1 ? r.one : r.many);
    if (r.skip == skip_t::not_intraday && outcome.other_periods > 0)
      line += outcome.other_periods == 1 ? " (-a exports it)" : " (-a exports them)";
  }
  return line.empty() ? "nothing converted" : line;
}

// The command line's exit status for what a run saw.
int status_of(const csv_export::outcome_t& outcome) {
  using csv_export::severity_t;
  if (outcome.any(severity_t::unreadable)) return 2;
  if (outcome.any(severity_t::not_written)) return 3;
  return outcome.any(severity_t::reported) ? 1 : 0;
}

// Counts the securities a conversion would export.
class counting_survey_t final : public csv_export::survey_t {
 public:
  void surveyed(const csv_export::surveyed_t& s) override { exported += s.plan.exported(); }
  std::int32_t exported = 0;
};

}  // namespace

int run(platform::host_t& host, int argc, char** argv) {
  if (argc <= 1) return csv_export::old_program_status(csv_export::run_export(host));

  platform::console_t& console = host.console();
  console.out().set_line_end(platform::line_end_t::lf);
  cli_options_t o;
  bool done = false;
  const int status = parse(host, argc, argv, o, done);
  if (done) return ended(host, status);

  csv_export::export_options_t options;
  options.interface = csv_export::interface_t::command_line;
  options.data_dir = o.dir ? o.dir : "";
  options.output_dir = o.output_dir;
  options.format = o.format;
  options.all_periods = o.all_periods;
  options.no_clobber = o.no_clobber;
  options.update = o.update;
  options.patterns = o.patterns.data();
  options.pattern_count = o.patterns.size();
  options.range = o.range;
  // The standard output holds the CSV: what -v tells goes to the standard error.
  csv_export::english_reporter_t reporter(host, o.verbose, o.quiet, o.to_stdout);
  options.reporter = &reporter;

  if (o.list) {
    listing_t listing(!o.range.open());
    options.survey = &listing;
    const csv_export::outcome_t outcome = csv_export::run_export(host, options);
    if (!outcome.any(csv_export::severity_t::unreadable)) listing.print(host);
    return ended(host, status_of(outcome));
  }
  if (o.to_stdout) {
    counting_survey_t count;
    options.survey = &count;
    const csv_export::outcome_t outcome = csv_export::run_export(host, options);
    if (outcome.any(csv_export::severity_t::unreadable)) return ended(host, status_of(outcome));
    if (count.exported != 1) {
      char line[160];
      std::snprintf(line, sizeof line, "dat2csv: %d %s; --stdout writes the CSV of exactly one\n",
                    static_cast<int>(count.exported),
                    count.exported == 1 ? "security matches" : "securities match");
      say(host, line);
      return ended(host, usage_status);
    }
    options.survey = nullptr;
    options.to_stdout = true;
    return ended(host, status_of(csv_export::run_export(host, options)));
  }

  unsigned jobs = o.jobs;
  if (jobs == 0) {
    const unsigned processors = host.processors();
    jobs = processors > most_jobs ? most_jobs : processors;
  }
  csv_export::parallel_runner_t parallel(jobs);
  if (jobs > 1) options.engine.runner = &parallel;
  const csv_export::outcome_t outcome = csv_export::run_export(host, options);
  int result = status_of(outcome);
  if (result == 0 || result == 1) {
    const std::string why = nothing_converted(outcome, o);
    if (!why.empty()) {
      say(host, ("dat2csv: " + why + "\n").c_str());
      result = 1;
    }
  }
  return ended(host, result);
}

}  // namespace command_line
