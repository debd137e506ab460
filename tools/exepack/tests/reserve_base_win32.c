/* Runs a program with an address range of its process already taken, as a
   DLL or another allocation could take a packed image's linked base:
     qz-exepack-reserve BASE SIZE PROGRAM   (BASE and SIZE in hexadecimal)
   Exits with the program's exit status, or 99 when the range could not be
   taken first. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  char command[MAX_PATH + 3];
  void* base;
  SIZE_T size;
  DWORD status = 99;
  if (argc != 4) return 2;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  base = (void*)(ULONG_PTR)strtoull(argv[1], NULL, 16);
  size = (SIZE_T)strtoull(argv[2], NULL, 16);
  snprintf(command, sizeof command, "\"%s\"", argv[3]);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &process))
    return 98;
  if (VirtualAllocEx(process.hProcess, base, size, MEM_RESERVE, PAGE_NOACCESS) != base) {
    fprintf(stderr, "qz-exepack-reserve: cannot take %s\n", argv[1]);
    TerminateProcess(process.hProcess, 99);
  } else {
    ResumeThread(process.hThread);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}
