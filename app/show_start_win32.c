/* The Windows show's entry point, in place of MinGW's start-up code.
 *
 * msvcrt.dll sets itself up (heap, standard streams) when it is loaded, and
 * main itself runs the static constructors (GCC calls __main at its top), so
 * of MinGW's start-up the show needs only what changes how it runs:
 *   - the x87 unit reset as that start-up leaves it (64-bit precision): the
 *     runtime's pow and sin compute through it, and the tune's pitches and
 *     the picture's sine must come out as they always have;
 *   - msvcrt told that it runs in a windowed program.
 * The rest (command-line words, wildcards, thread-local storage, pseudo
 * relocations, exit-time handlers, a crash filter that raises signals) the
 * show does not use: it takes no arguments and leaves through _Exit. The
 * link refuses auto-imported data (windows_show.cmake), since nothing here
 * would apply the pseudo relocations it needs. */
#include <float.h>
#include <stdlib.h>
#include <windows.h>

int main(void);

__declspec(dllimport) void __cdecl __set_app_type(int type);

enum { kWindowedApp = 2 };   /* msvcrt's _GUI_APP */

/* The exit-time handler list of this image, kept empty. MinGW's atexit
 * lives in the start-up code this file replaces, so the show must define
 * one: its callers (today libmingw32's __main, for the static destructors,
 * and the destructors of the expression evaluator's and the asset lookup's
 * constant statics) do not link without it. Dropping what they register is
 * safe:
 *   - the show never runs exit-time handlers: it leaves through _Exit (after
 *     flushing its streams itself) or ExitProcess, and a fatal stop through
 *     _Exit, so a list kept here would never be run;
 *   - what they would do is free memory and destroy objects that live until
 *     the process ends, nothing that anyone outside the process sees;
 *   - it replaces atexit for this image only: each DLL, msvcrt among them,
 *     resolves its own.
 * Handing them to msvcrt's atexit instead would have msvcrt run them while
 * the process is being torn down, with the audio thread's clean-up perhaps
 * still in flight. */
int __cdecl atexit(void(__cdecl* handler)(void)) {
  (void)handler;
  return 0;
}

void quenzel_start(void) {
  __set_app_type(kWindowedApp);
  _fpreset();
  ExitProcess((UINT)main());
}
