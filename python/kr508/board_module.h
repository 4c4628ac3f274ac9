// kr508.Board and kr508.Error, added to the module by its init.
#ifndef KR508_BOARD_MODULE_H
#define KR508_BOARD_MODULE_H

#include <pybind11/pybind11.h>

void addBoard(pybind11::module_ &m);

#endif
