/*
 * Runs the worker by serving the actions that `actions()` returns.
 */
#include "tavrel/workers/quilden/actions.h"

int main() { return tavrel::workers::serve(tavrel::quilden::actions()); }
