/*
 * Starts a program with its input from NUL and its output and error text sent to two files in a
 * temporary directory, waits for it to end, and gives back the exit code and both texts. The
 * process is created suspended, so that a processor limit can be put on it before any of its code
 * runs. Text goes to the system through wide, which turns UTF-8 into UTF-16.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "test_support/files.h"
#include "test_support/process.h"

namespace test_support {
namespace {

// The length -1 makes both calls count the terminating NUL: "a" gives n = 2, and the last resize
// cuts w back to one character. When the conversion fails, n is 0 and the one-character string
// shrinks to an empty one.
std::wstring wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}

}  // namespace

bool can_drop_privileges() { return false; }

bool under_emulator() { return false; }  // wine runs this processor's programs

run_result_t run_in(const std::string& program, const std::string& dir,
                    const run_options_t& options) {
  run_result_t r;
  // A value of 0 or more asks for a user or a limit; such a run gives back the untouched result,
  // with nothing started.
  if (options.as_user >= 0 || options.file_size_limit >= 0 || options.address_space_limit >= 0 ||
      options.open_files_limit >= 0)
    return r;
  temp_dir_t io;
  const std::wstring out_path = wide(io / "stdout");
  const std::wstring err_path = wide(io / "stderr");
  // The TRUE marks the handles as inheritable; the child gets them only because CreateProcessW is
  // told to inherit as well.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  HANDLE err = ::CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // Arguments are quoted as the C runtime splits them; none of ours holds a quote.
  std::string command = "\"" + program + "\"";
  for (const auto& a : options.args) command += " \"" + a + "\"";
  // CreateProcessW may write into its command line, so it gets a buffer of our own, not a constant
  // string.
  std::wstring wide_command = wide(command);
  // wine on a loaded machine now and then fails a start that succeeds when tried again.
  bool started = false;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    // The pause comes before every attempt but the first, so five failures cost four pauses, 800
    // ms.
    if (attempt > 0) ::Sleep(200);
    started = ::CreateProcessW(wide(program).c_str(), wide_command.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED, nullptr, wide(dir).c_str(), &si, &pi) != 0;
    if (!started) start_error = ::GetLastError();
  }
  if (started) {
    // Fewer processors, set before the program's first instruction asks how many it has.
    DWORD_PTR mine = 0;
    DWORD_PTR system = 0;
    if (options.processors > 0 && ::GetProcessAffinityMask(::GetCurrentProcess(), &mine, &system)) {
      DWORD_PTR some = 0;
      unsigned taken = 0;
      // Takes the lowest processors this process may use: with mine = 1101 in binary and two
      // wanted, some becomes 0101. When fewer are allowed than wanted, it takes them all.
      for (unsigned bit = 0; bit < 8 * sizeof mine && taken < options.processors; ++bit) {
        const DWORD_PTR one = DWORD_PTR{1} << bit;
        if ((mine & one) == 0) continue;
        some |= one;
        ++taken;
      }
      ::SetProcessAffinityMask(pi.hProcess, some);
    }
    ::ResumeThread(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    // The cast keeps the bits, so a crash code such as 0xC0000005 shows as a negative status.
    if (::GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  // Read only after the child has ended and our write handles are closed: an open that does not
  // share writing would fail before that.
  r.out = read_file(io / "stdout");
  r.err = read_file(io / "stderr");
  if (!started)
    r.err += "(the test could not start the program: error " + std::to_string(start_error) + ")";
  return r;
}

}  // namespace test_support
