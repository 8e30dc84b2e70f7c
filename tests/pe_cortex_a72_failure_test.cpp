// Not written yet.
#include <gtest/gtest.h>
extern "C" {
int peInitialize(void) { return 1; }
int peMakeGroup(int, int, int, unsigned int) { return 1; }
int peAddLeader(unsigned int, unsigned int) { return 1; }
int peAddEvent(unsigned int, unsigned int) { return 1; }
long long peReadCount(int) { return 0; }
double peEventRatio(long long, long long) { return 0; }
double peEventPTI(long long, long long) { return 0; }
}
