#include "fake_host_file.h"
