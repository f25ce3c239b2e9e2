// A stand-in for a new release that fails to start: it ends at once with exit code 3.
int main() { return 3; }
