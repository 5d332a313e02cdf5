// Chooses as many test ports as its argument says, one a line, and holds them
// until its input ends; a failure is said on the line instead, with status 1.
#include "test_port.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    int status = 0;
    for (int i = 0; i < count && status == 0; ++i) {
        try {
            std::cout << om_test::TestPort() << std::endl;
        } catch (const std::exception& error) {
            std::cout << error.what() << std::endl;
            status = 1;
        }
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
    return status;
}
