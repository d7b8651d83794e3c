#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "test_support/files.h"
#include "test_support/process.h"

namespace test_support {

bool can_drop_privileges() { return false; }

run_result_t run_in(const std::string& program, const std::string& dir,
                    const run_options_t& options) {
  run_result_t r;
  if (options.as_user >= 0 || options.file_size_limit >= 0) return r;
  temp_dir_t io;
  const std::string out_path = io / "stdout";
  const std::string err_path = io / "stderr";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  HANDLE err = ::CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // Arguments are quoted as the C runtime splits them; none of ours holds a quote.
  std::string command = "\"" + program + "\"";
  for (const auto& a : options.args) command += " \"" + a + "\"";
  if (::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       dir.c_str(), &si, &pi)) {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace test_support
