#pragma once

namespace plan {

// Shell-pattern match, as fnmatch with FNM_CASEFOLD in the C locale, but every UTF-8 character
// is one character: '*', '?', "[...]" with ranges and '!' or '^', '\' quoting the next
// character. ASCII letters match in either case, no others. Character classes and collating
// symbols ("[[:alpha:]]", "[[.a.]]") are not taken: names are short and plain.
bool pattern_matches(const char* pattern, const char* text);

}  // namespace plan
