#include "tavrel/workers/quilden/actions.h"
#include "tavrel/workers/serve.h"

int main() { return tavrel::workers::serve(tavrel::quilden::handle_command); }
