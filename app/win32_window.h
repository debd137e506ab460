// The window class and procedure of a Win32 window that a C++ object owns:
// CreateWindowExW gets the object as its creation parameter, and from
// WM_NCCREATE on every message goes to the object's handle(). The show's
// shell and the preview's window both work this way.
#pragma once

#include <windows.h>

namespace qz {

// Owner has `HWND window_` and `LRESULT handle(UINT, WPARAM, LPARAM)`; if
// they are private, Owner befriends this procedure.
template <class Owner>
LRESULT CALLBACK owner_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<Owner*>(create->lpCreateParams);
    owner->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return owner->handle(message, wparam, lparam);
}

// Registers the class `name` for Owner's windows. A window opened again in
// the same process finds its class registered, which is no failure.
template <class Owner>
bool register_owner_window_class(const wchar_t* name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_OWNDC;  // WGL keeps the device context for the window's life
  window_class.lpfnWndProc = owner_window_procedure<Owner>;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace qz
