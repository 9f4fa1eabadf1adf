/* A process that only loads its shared libraries and exits: built against
 * the library (load_library) and against SQLite alone (load_sqlite), to
 * weigh what loading the library adds to a request process's start. */
int main(void) { return 0; }
