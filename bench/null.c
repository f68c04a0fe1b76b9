/* The cheapest program there is: the yardstick for start-up cost. */
int main(void) { return 0; }
