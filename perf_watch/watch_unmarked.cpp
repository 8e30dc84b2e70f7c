/*
 * The plain watch marks nothing: only the watch the board's model runs
 * with (watch_marks.cpp) tells the model its windows.
 */
#include "watch.h"

void pwMarkWindow(int)
{
}
