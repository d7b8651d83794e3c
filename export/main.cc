#include "export/export_driver.h"

// Arguments are ignored: the working directory is the data directory.
int main() { return csv_export::run_export(platform::default_host()); }
