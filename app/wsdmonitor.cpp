#include "wsdmonitor.h"
