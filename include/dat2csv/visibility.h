#pragma once

// What the library exports; part of <dat2csv/reader.h>.
#if defined(_WIN32)
#define DAT2CSV_API
#else
#define DAT2CSV_API [[gnu::visibility("default")]]
#endif
