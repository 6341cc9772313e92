// The remote tape server.
int main() { return 0; }
