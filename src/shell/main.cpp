// TODO(shell): entry point.
int main() { return 0; }
