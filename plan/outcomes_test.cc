/*
 * Checks the vocabulary of facts from three sides: templates take their values, the facts listed
 * here have words in the voices that need them, and the exit statuses follow from the facts told.
 * Expected texts and numbers are written out by hand beside their input, so a change of wording or
 * severity shows up as a failed row. The tests open no files and share no state.
 */
#include "plan/outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plan::fact_t;
using plan::severity_t;

// cap is the room expand is told of, not the size of out, so it must not go above 256. The result
// is read up to its NUL, which expand has to write even where it cuts the text.
std::string expanded(const char* words, const plan::words_args_t& args, std::size_t cap = 256) {
  char out[256];
  plan::expand(words, args, out, cap);
  return out;
}

TEST(OutcomesTest, TemplatesTakeTheFactsValues) {
  plan::words_args_t a;
  a.reason = "No space left on device";
  a.file = "IBM.csv";
  a.other = "f3.dat";
  a.period = "D";
  a.count = 1;
  a.fields = 4;
  a.min_fields = 5;
  a.wanted = 8;
  struct expand_case {
    const char* words;
    std::string out;
  };
  // With count 1 {rows} is singular, yet {them} stays "them": it changes only at 0. {a} gives
  // nothing while all_periods_export is unset, and the 53 of {header} comes from no field of a.
  const expand_case cases[] = {
      {"cannot write{why}", "cannot write: No space left on device"},
      {"{count} {rows} from {other}, {fields} fields", "1 row from f3.dat, 4 fields"},
      {"period {period}{a}", "period D"},
      {"could start only {count} of {wanted} threads; going on with {them}",
       "could start only 1 of 8 threads; going on with them"},
      {"shorter than its {header}-byte header", "shorter than its 53-byte header"},
      {"a {brace} and {", "a {brace} and {"},  // not a placeholder: as it stands
  };
  for (const auto& c : cases) EXPECT_EQ(expanded(c.words, a), c.out) << c.words;
  // An empty reason must take the ": " before it away too, and count 0 is plural for {rows}.
  a.reason = "";
  a.count = 0;
  a.all_periods_export = true;
  EXPECT_EQ(expanded("cannot open{why}", a), "cannot open");
  EXPECT_EQ(expanded("{count} {rows}; {them}{a}", a), "0 rows; this one alone (-a exports it)");
  // Cut short to the room, NUL-terminated.
  EXPECT_EQ(expanded("{file} exists", a, 5), "IBM.");
}

// Every fact that keeps a security from its CSV is worded for the listing and, where it can
// leave a run with nothing converted, for that line; every fact the old program told keeps its
// code page 866 words; every library failure is a fact with words.
TEST(OutcomesTest, EveryFactIsWordedWhereItCanBeTold) {
  for (const fact_t f : {fact_t::not_intraday, fact_t::too_few_fields,
                         fact_t::too_few_fields_period, fact_t::bad_record_length,
                         fact_t::cannot_open_prices, fact_t::not_replaced, fact_t::cannot_write,
                         fact_t::no_rows_in_range}) {
    const plan::fact_words_t& w = plan::words_of(f);
    EXPECT_NE(w.listing, nullptr) << static_cast<int>(f);
    EXPECT_NE(w.nothing_one, nullptr) << static_cast<int>(f);
    EXPECT_NE(w.nothing_many, nullptr) << static_cast<int>(f);
  }
  for (const fact_t f : {fact_t::cannot_open_master, fact_t::cannot_open_emaster,
                         fact_t::master_damaged, fact_t::fewer_entries, fact_t::bad_record_length,
                         fact_t::cannot_open_prices, fact_t::cannot_write,
                         fact_t::shorter_than_header, fact_t::whole_records_only,
                         fact_t::prices_changed}) {
    EXPECT_NE(plan::words_of(f).cp866_head, nullptr) << static_cast<int>(f);
  }
  for (const dat2csv::failure f :
       {dat2csv::failure::no_master, dat2csv::failure::no_emaster,
        dat2csv::failure::damaged_master, dat2csv::failure::no_price_file,
        dat2csv::failure::name_too_long, dat2csv::failure::out_of_memory}) {
    const fact_t fact = plan::fact_of(f);
    EXPECT_NE(fact, fact_t::none);
    // Comparing the first character asks for words that are not empty.
    EXPECT_NE(*plan::words_of(fact).english, 0);
  }
  EXPECT_TRUE(plan::words_of(fact_t::master_damaged).damage);
  EXPECT_FALSE(plan::words_of(fact_t::cannot_open_master).damage);
}

TEST(OutcomesTest, EachInterfacesStatusFromTheSeverities) {
  struct status_case {
    std::vector<fact_t> told;
    int old_program, command_line;
  };
  // The last row tells the two interfaces apart: with nothing converted and a CSV not written, the
  // command line ranks the first higher (2), while the old program answers 3 for the unwritten
  // CSV.
  const status_case cases[] = {
      {{}, 0, 0},
      {{fact_t::wrote, fact_t::not_intraday, fact_t::up_to_date}, 0, 0},
      {{fact_t::invalid_cells}, 0, 1},
      {{fact_t::cannot_open_prices}, 0, 1},
      {{fact_t::cannot_write, fact_t::invalid_cells}, 3, 3},
      {{fact_t::cannot_open_master}, 0, 2},
      {{fact_t::master_damaged, fact_t::cannot_write}, 3, 2},
  };
  for (const auto& c : cases) {
    plan::outcome_t o;
    // Only told is filled in; skipped stays zero, so the statuses here come from the facts told
    // alone.
    for (const fact_t f : c.told) ++o.told[static_cast<int>(f)];
    EXPECT_EQ(plan::old_program_status(o), c.old_program) << c.told.size();
    EXPECT_EQ(plan::command_line_status(o), c.command_line) << c.told.size();
  }
}

}  // namespace
