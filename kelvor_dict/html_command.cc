// kelvor-dict html: the dictionary as a static web site.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/html_site.h"

CommandRun set_up_html(CLI::App& command) {
  auto output = std::make_shared<std::string>("kelvor-html");
  command.add_option("-o,--output", *output, "The site's directory to write (kelvor-html)")
      ->type_name("DIR");
  return [output](const CommonOptions& common) {
    std::string target = output_target(*output);
    Dictionary dictionary = load_dictionary(load_paths(common), common.progress);
    forget_lookup(dictionary.texts);  // the site numbers its names itself
    write_html_site(dictionary, Settings{}, target, common.progress);
    return status_success;
  };
}
