// Calls into the tables of functions that later modules fill: an empty entry is a part
// not built in, and calling it does nothing.
#pragma once

template <typename... Args, typename... Given>
inline void call_hook(void (*hook)(Args...), Given&&... args) {
    if (hook) hook(static_cast<Args>(args)...);
}
