// The two screens the driver draws: the frame at the start and the closing screen.
#pragma once

#include <string_view>

struct Console;

void draw_frame(Console& console, std::string_view input_name, std::string_view column_file_name,
                std::string_view table_file_name);
void draw_closing_screen(Console& console);
