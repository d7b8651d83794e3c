// Never built: a test compiles it and expects the compiler to refuse the ignored error.
#include <dat2csv/reader.h>

void open_and_forget(dat2csv::directory& d) { d.open("/nonexistent"); }
