// kelvor-dict html: the dictionary as a static web site.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/html_site.h"

// Binds the site's directory option and returns a run that settles the target, loads the
// dictionary, then writes the site.
CommandRun set_up_html(CLI::App& command) {
  // Held by the returned lambda too, as CLI11 writes into this string after set_up_html has
  // returned.
  auto output = std::make_shared<std::string>("kelvor-html");
  command.add_option("-o,--output", *output, "The site's directory to write (kelvor-html)")
      ->type_name("DIR");
  return [output](const CommonOptions& common) {
    std::string target = output_target(*output);
    DescribedDictionary described = load_described(common, load_paths(common));
    write_html_site(described.dictionary, described.settings, target, common.progress);
    return status_success;
  };
}
