#pragma once

namespace rvb
{

/** Routes the tensor library's warnings and errors (with their continuation lines) to standard error
    and drops its other messages. Safe to call any number of times. */
void routeGgmlLog();

} // namespace rvb
