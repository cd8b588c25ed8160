#include "app/startup.hpp"

int main(int argc, char** argv) { return quillvane::app::app_main(argc, argv); }
