// The frame every module carries: its calls into the panel service table, their order and their
// arguments, checked with a recording table; and the entry point.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "host/gauge.h"
#include "host/recorder.h"
#include "test_support.h"

using panelhost::recorded_call;
using panelhost::recorder;
using panelhost::service;
using panelhost::service_argument;
using panelhost::find_service;
using panelhost::position;
using panelhost::service_name;
using panelhost::service_table_slots;

namespace {

// Drives a gauge module's routines by hand and compares the calls that reach a recording service
// table, once for each gauge in our_gauges. SetUp loads the module and stores the recorder's table
// in its import table, so the services it calls land in rec.calls in order, and positions()
// reduces that record to the bare list of services. The tests then call routines through the
// module's header, linkage or entry point. The last one drops this copy and lets the host load the
// module. A gauge not yet built is skipped.
class frame : public testing::TestWithParam<gauge_size> {
 protected:
  void SetUp() override {
    if (!module_built(GetParam().name)) GTEST_SKIP() << GetParam().name << ".gau is not built yet";
    module = std::make_unique<raw_module>(std::string(GetParam().name) + ".gau");
    // A fatal failure in SetUp keeps the test body from running, so the bodies use these three
    // pointers without testing them again.
    ASSERT_TRUE(module->handle && module->linkage && module->import_table);
    module->import_table->panels.table = rec.table();
  }
  std::vector<service> positions() const {
    std::vector<service> p;
    for (const recorded_call& c : rec.calls) p.push_back(c.position);
    return p;
  }
  // Members are destroyed in reverse order, so the module goes first, while the table its import
  // record points to still exists.
  recorder rec{{321, 123}};
  std::unique_ptr<raw_module> module;
};

TEST_P(frame, life_cycle_calls_each_service_in_order_with_the_gauges_own_records) {
  GAUGEHDR* h = module->header();
  const UINT32 handle = 0x5EED1234;  // any opaque value goes through unchanged
  h->query_routine();
  h->install_routine(handle);
  h->initialize_routine();
  h->update_routine();
  // Each phase must give one generate call with the phase unchanged. Query records call 0, install
  // 1 to 3, initialize 4 and update 5, so these four are calls 6 to 9.
  for (UINT32 phase : {0u, 1u, 7u, 0xFFFFFFFFu}) h->generate_routine(phase);
  h->draw_routine();
  h->kill_routine();

  using enum service;
  EXPECT_EQ(positions(), (std::vector<service>{element_list_query, element_list_install, mouse_list_install,
                                               mouse_list_register, element_list_initialize, element_list_update,
                                               element_list_generate, element_list_generate, element_list_generate,
                                               element_list_generate, element_list_plot, mouse_list_unregister,
                                               element_list_kill}));
  EXPECT_TRUE(rec.trapped.empty());
  auto background = reinterpret_cast<uintptr_t>(module->background());
  auto header = reinterpret_cast<uintptr_t>(h);
  // Only services whose first argument is an element are held to the background's address; the
  // mouse list services take the list there instead.
  for (const recorded_call& c : rec.calls)
    if (find_service(position(c.position))->first == service_argument::element)
      EXPECT_EQ(c.args[0], background) << service_name(c.position);
  EXPECT_EQ(rec.calls[1].args[1], handle);
  std::vector<uintptr_t> phases;
  for (int i = 6; i < 10; ++i) phases.push_back(rec.calls[i].args[1]);
  EXPECT_EQ(phases, (std::vector<uintptr_t>{0, 1, 7, 0xFFFFFFFF}));

  // The mouse list is the module's own, the same in all three calls, sized by the image record
  // that install attached.
  const recorded_call &mouse_install = rec.calls[2], &reg = rec.calls[3], &unreg = rec.calls[11];
  EXPECT_TRUE(module->contains(reinterpret_cast<void*>(mouse_install.args[0])));
  EXPECT_EQ(reg.args[0], mouse_install.args[0]);
  EXPECT_EQ(unreg.args[0], mouse_install.args[0]);
  for (const recorded_call* c : {&mouse_install, &reg, &unreg}) EXPECT_EQ(c->args[1], header);
  EXPECT_EQ(mouse_install.args[2], reinterpret_cast<uintptr_t>(&rec.image.dim));
  EXPECT_EQ(h->element_list[1], nullptr) << "only the background is in the element list";
}

TEST_P(frame, install_reads_the_image_only_after_element_list_install) {
  IMAGE decoy{0, {1, 1}};
  auto bg = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(module->background());
  // The decoy stands in the image field before install runs. Install's first service call attaches
  // the recorder's image, so a module that read the field before that call would pass the decoy's
  // size to mouse_list_install.
  bg->image = &decoy;
  module->header()->install_routine(0);
  using enum service;
  ASSERT_EQ(positions(), (std::vector<service>{element_list_install, mouse_list_install, mouse_list_register}));
  EXPECT_EQ(rec.calls[1].args[2], reinterpret_cast<uintptr_t>(&rec.image.dim));
  module->header()->kill_routine();
}

bool update_reached_the_new_table = false;
// A plain function pointer carries no state, hence the global flag. The calling convention must
// match the service's, since a __stdcall function takes its own argument off the stack.
void __stdcall update_in_new_table(ELEMENT_HEADER*) { update_reached_the_new_table = true; }

TEST_P(frame, service_table_is_read_at_every_call) {
  module->header()->query_routine();
  // A second table, the same but for its update slot, stored between two calls.
  std::array<void*, service_table_slots> second;
  std::memcpy(second.data(), rec.table(), sizeof second);
  // position() gives a byte offset and a slot is 4 bytes, so offset 8 would be slot 2. The other
  // slots are copies and still reach the recorder.
  second[position(service::element_list_update) / 4] = reinterpret_cast<void*>(update_in_new_table);
  // The swap follows a first call, so a module that had kept the table's address or a service's
  // from that call would miss the new update function.
  module->import_table->panels.table = reinterpret_cast<PANELS*>(second.data());
  update_reached_the_new_table = false;
  module->header()->update_routine();
  EXPECT_TRUE(update_reached_the_new_table);
  EXPECT_EQ(positions(), (std::vector<service>{service::element_list_query})) << "the first table saw only the query";
}

TEST_P(frame, entry_point_and_module_routines_accept_everything_and_call_nothing) {
  auto entry = module->entry_point();
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
    EXPECT_EQ(entry(module->handle, reason, nullptr), TRUE) << "reason " << reason;
  module->linkage->module_init();
  module->linkage->module_deinit();
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(rec.trapped.empty());
}

TEST_P(frame, exported_records_have_the_published_shape) {
  const LINKAGE& l = *module->linkage;
  EXPECT_EQ(l.module_identifier, 0x13u);
  EXPECT_TRUE(module->contains(reinterpret_cast<void*>(l.module_init)));
  EXPECT_TRUE(module->contains(reinterpret_cast<void*>(l.module_deinit)));
  EXPECT_EQ(l.reserved[0] | l.reserved[1] | l.reserved[2], 0u);
  EXPECT_EQ(l.gauge_table[1], nullptr);
  const IMPORT_TABLE& t = *module->import_table;
  EXPECT_EQ(t.panels.identifier, 0xFu);
  EXPECT_EQ(t.end.identifier, 0u);
  EXPECT_EQ(t.end.table, nullptr);

  const GAUGEHDR& h = *module->header();
  EXPECT_EQ(h.header_version, 610u);
  EXPECT_STREQ(h.gauge_name, GetParam().name);
  EXPECT_EQ(h.reserved, 0u);
  EXPECT_EQ(h.size_mm, 100u);
  for (UINT32 w : h.panel_fields) EXPECT_EQ(w, 0u);
}

// The size of the mouse list is the loaded background bitmap's, seen through the host.
TEST_P(frame, mouse_list_covers_the_background_bitmap) {
  module.reset();  // the host loads its own copy
  auto g = panelhost::gauge::load(std::string(GetParam().name) + ".gau");
  g->run(1);
  panelhost::mouse_hit whole = g->mouse_at({0, 0});
  ASSERT_NE(whole.rect, nullptr);
  PIXPOINT size = g->size();
  EXPECT_EQ(size.x, GetParam().width);
  EXPECT_EQ(size.y, GetParam().height);
  // The far edges are exclusive: in a gauge 34 wide, x 33 hits and x 34 misses.
  EXPECT_EQ(g->mouse_at({GetParam().width, 0}).rect, nullptr);
  EXPECT_EQ(g->mouse_at({0, GetParam().height}).rect, nullptr);
  EXPECT_NE(g->mouse_at({GetParam().width - 1, GetParam().height - 1}).rect, nullptr);
}

INSTANTIATE_TEST_SUITE_P(modules, frame, testing::ValuesIn(our_gauges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
