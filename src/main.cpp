#include "front/driver.h"

int main() { RunConverter(); }
