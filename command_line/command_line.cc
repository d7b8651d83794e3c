#include "command_line/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line/english_reporter.h"
#include "command_line/list.h"
#include "command_line/version.h"
#include "data_directory/resolve_name.h"
#include "export/export_driver.h"
#include "export/parallel_runner.h"
#include "plan/outcomes.h"
#include "plan/plan.h"
#include "plan/rules.h"
#include "platform/console.h"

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

constexpr int usage_status = plan::unreadable_status;
constexpr unsigned most_jobs = 64;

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
  plan::date_range_t range;
  unsigned jobs = 0;  // 0: the processors this run may use
};

// A line of the program's own on the standard error, at once.
void tell_user(platform::host_t& host, const char* text) {
  platform::text_stream_t& err = host.console().err();
  err.put(text);
  err.flush();
}

int usage_error(platform::host_t& host, const char* message) {
  char line[4096 + 128];
  std::snprintf(line, sizeof line, "dat2csv: %s\nTry 'dat2csv --help' for more information.\n",
                message);
  tell_user(host, line);
  return usage_status;
}

// Tells of a directory name longer than most bytes (the name, cut short, then the limit).
bool too_long(platform::host_t& host, const char* dir, const char* what, std::size_t most) {
  if (!dir || std::strlen(dir) <= most) return false;
  char message[4096 + 64];
  std::snprintf(message, sizeof message, "'%s': name too long for %s (at most %zu bytes)", dir,
                what, most);
  tell_user(host, "dat2csv: ");
  tell_user(host, message);
  tell_user(host, "\n");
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
        if (!plan::parse_iso_date(optarg, c == from_option ? o.range.from : o.range.to)) {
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
  if (too_long(host, o.dir, "a data directory", plan::longest_data_dir) ||
      too_long(host, o.output_dir, "an output directory", plan::longest_output_dir)) {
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
  tell_user(host, line);
  return status == 0 ? 1 : status;
}

// Why a conversion run wrote no CSV, in one line; "" when it needs no words (nothing was
// asked of it, or what was asked is already done).
std::string nothing_converted(const plan::outcome_t& outcome, const cli_options_t& o) {
  using plan::fact_t;
  if (outcome.exported > 0 || outcome.count_skipped(fact_t::up_to_date) > 0) return "";
  if (!o.patterns.empty() && outcome.count_skipped(fact_t::not_selected) == outcome.entries) {
    std::string line = "no security matches";
    for (std::size_t i = 0; i < o.patterns.size(); ++i) {
      char quoted[3 * 4096];
      quote_name(o.patterns[i], quoted, sizeof quoted);
      line += std::string(i == 0 ? " " : " or ") + (quoted[0] == '\'' ? "" : "'") + quoted +
              (quoted[0] == '\'' ? "" : "'");
    }
    return line;
  }
  if (outcome.entries == 0) return "nothing converted: master lists no securities";
  // Each reason in the order of the facts; facts of the same words are counted as one.
  std::string line;
  for (std::size_t f = 0; f < plan::fact_kinds; ++f) {
    const plan::fact_words_t& words = plan::words_of(static_cast<fact_t>(f));
    if (!words.nothing_one) continue;
    if (f > 0 && plan::words_of(static_cast<fact_t>(f - 1)).nothing_one == words.nothing_one)
      continue;
    std::int32_t n = 0;
    for (std::size_t g = f; g < plan::fact_kinds; ++g) {
      if (plan::words_of(static_cast<fact_t>(g)).nothing_one != words.nothing_one) break;
      n += outcome.skipped[g];
    }
    if (n == 0) continue;
    line += line.empty() ? "nothing converted: " : ", ";
    line += std::to_string(n) + " " + (n == 1 ? words.nothing_one : words.nothing_many);
    if (words.fact == fact_t::not_intraday && outcome.other_periods > 0)
      line += outcome.other_periods == 1 ? " (-a exports it)" : " (-a exports them)";
  }
  return line.empty() ? "nothing converted" : line;
}

// Counts the securities a conversion would export, with the price file (its name in the
// directory) of the last of them.
class counting_survey_t final : public csv_export::survey_t {
 public:
  void surveyed(const csv_export::surveyed_t& s) override {
    ++matched;  // a survey is told of no entry the patterns leave out
    if (!s.plan.exported()) return;
    ++exported;
    price_file = s.price_file;
  }
  std::int32_t matched = 0;
  std::int32_t exported = 0;
  std::string price_file;
};

// The file of the run that the standard output writes to, as the user names it: master,
// emaster or the price file; "" for none. Writing the CSV there would overwrite what is read.
std::string input_at_output(platform::host_t& host, const char* dir, const std::string& price) {
  for (const char* name : {"master", "emaster", price.c_str()}) {
    char path[platform::path_capacity];
    char found[platform::path_capacity];
    if (!data_directory::join_path(dir, name, path, sizeof path)) continue;
    if (!data_directory::resolve_name(host, path, found, sizeof found)) continue;
    if (host.console_is_file(found)) return found;
  }
  return "";
}

// The processors this run may use, as many threads (at most most_jobs).
unsigned default_jobs(platform::host_t& host) {
  const unsigned processors = host.processors();
  return processors > most_jobs ? most_jobs : processors;
}

// Whether each converting thread has an I/O thread beside it, to write its CSVs and read its
// price files while it formats: where every one of the two has a processor of its own. Beside
// as many converting threads as processors, the handing over only costs: measured on the full
// directory, the no-argument run took 1.3 times as long with 15 I/O threads on 15 processors,
// 1.16 times pinned to 2 processors; -j 1 and -j 4 on 15 were the faster with them.
bool io_threads(platform::host_t& host, unsigned jobs) { return 2 * jobs <= host.processors(); }

}  // namespace

int run(platform::host_t& host, int argc, char** argv) {
  if (argc <= 1) {
    // The old program's run on every processor it may use: its files, messages (in the walk's
    // order) and status are those of one thread, as the runner promises.
    const unsigned jobs = default_jobs(host);
    csv_export::parallel_runner_t parallel(jobs);
    csv_export::export_options_t options;
    if (jobs > 1) options.engine.runner = &parallel;
    options.engine.io_thread = io_threads(host, jobs);
    return plan::old_program_status(csv_export::run_export(host, options));
  }

  platform::console_t& console = host.console();
  console.out().set_line_end(platform::line_end_t::lf);
  cli_options_t o;
  bool done = false;
  const int status = parse(host, argc, argv, o, done);
  if (done) return ended(host, status);

  const plan::rules_t rules = plan::command_line_rules(host);
  csv_export::export_options_t options;
  options.rules = &rules;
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
  english_reporter_t reporter(host, o.verbose, o.quiet, o.to_stdout);
  options.reporter = &reporter;

  if (o.list) {
    listing_t listing(!o.range.open());
    options.survey = &listing;
    const plan::outcome_t outcome = csv_export::run_export(host, options);
    if (!outcome.any(plan::severity_t::unreadable)) listing.print(host);
    return ended(host, plan::command_line_status(outcome));
  }
  if (o.to_stdout) {
    // Counted as it is written: to the standard output, nothing at a CSV name matters.
    counting_survey_t count;
    options.survey = &count;
    options.to_stdout = true;
    const plan::outcome_t outcome = csv_export::run_export(host, options);
    if (outcome.any(plan::severity_t::unreadable))
      return ended(host, plan::command_line_status(outcome));
    // A security that matched but is not exported is told as the conversion would tell it.
    if (count.exported == 0 && count.matched > 0) {
      tell_user(host, ("dat2csv: " + nothing_converted(outcome, o) + "\n").c_str());
      return ended(host, usage_status);
    }
    if (count.exported != 1) {
      char line[160];
      std::snprintf(line, sizeof line, "dat2csv: %d %s; --stdout writes the CSV of exactly one\n",
                    static_cast<int>(count.exported),
                    count.exported == 1 ? "security matches" : "securities match");
      tell_user(host, line);
      return ended(host, usage_status);
    }
    // As cat refuses: the CSV would overwrite (or grow) a file the run reads.
    const std::string same = input_at_output(host, options.data_dir, count.price_file);
    if (!same.empty()) {
      char quoted[3 * 4096];
      quote_name(same.c_str(), quoted, sizeof quoted);
      tell_user(host,
                (std::string("dat2csv: ") + quoted + ": input file is output file\n").c_str());
      return ended(host, usage_status);
    }
    options.survey = nullptr;
    return ended(host, plan::command_line_status(csv_export::run_export(host, options)));
  }

  const unsigned jobs = o.jobs != 0 ? o.jobs : default_jobs(host);
  csv_export::parallel_runner_t parallel(jobs);
  if (jobs > 1) options.engine.runner = &parallel;
  options.engine.io_thread = io_threads(host, jobs);
  const plan::outcome_t outcome = csv_export::run_export(host, options);
  int result = plan::command_line_status(outcome);
  if (result == plan::exported_status || result == plan::reported_status) {
    const std::string why = nothing_converted(outcome, o);
    if (!why.empty()) {
      tell_user(host, ("dat2csv: " + why + "\n").c_str());
      result = plan::reported_status;
    }
  }
  return ended(host, result);
}

}  // namespace command_line
