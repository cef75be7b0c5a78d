// The floor for rectangle's start-up: a C++ program that writes the same 104 bytes through
// std::cout with the same flushes, a line at a time, and does nothing else: no measures, no
// terminal, no key wait. What rectangle takes beyond it is its own work.
#include <iostream>

int main() {
  std::cout << "Il perimetro del rettangolo e':  " << 14.0 << "\r\n" << std::flush;
  std::cout << "L'area del rettangolo e':  " << 12.0 << "\r\n" << std::flush;
  std::cout << "La diagonale del rettangolo e':  " << 5.0 << "\r\n" << std::flush;
  return std::cout ? 0 : 1;
}
