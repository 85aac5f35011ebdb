/*
 * Creates the application, then returns RunProgram's result as the exit code.
 */
#include "platform/files.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    return ui::RunProgram(app, platform::ProgramFolder());
}
