# Flattening listed cells through the shell, read back from disk: a listed
# top cell stays with its own shapes, and a cell placed only inside a
# flattened cell goes with it rather than staying behind as a second top
# cell, so that hierarchy handling still finds the single root. The two
# free ids that flattening A leaves are read back under one name, "empty":
# the hierarchy run that destroys them both completes.
#
# Layout (nm): TOP holds {1 0} (0,0)-(10,10) and A at (100,0); A holds
# {2 0} (0,0)-(5,50) and B at (0,0); B holds {1 0} (0,0)-(30,30). The OR of
# both layers covers 100 + 250 + 900 - 150 (A's strip over B) = 1100 nm2.
fconfigure stdout -buffering line
set scripts [lindex $argv 1]
source [file join $scripts ops_layout.tcl]
gds_write roots.gds {
  {TOP {{box 1 0 0 0 10 10} {sref A 100 0 0 0}}}
  {A {{box 2 0 0 0 5 50} {sref B 0 0 0 0}}}
  {B {{box 1 0 0 0 30 30}}}
}
make_library lib roots.gds

if {[info exists env(ASAN_OPTIONS)]} {
  append env(ASAN_OPTIONS) :detect_leaks=0
} else {
  set env(ASAN_OPTIONS) detect_leaks=0
}

# Runs body in a fresh shell; prints its exit status and the output lines
# that match pattern.
proc run {what body pattern} {
  global scripts
  set code 0
  if {[catch {exec [info nameofexecutable] \
                 [file join $scripts ops_case_child.tcl] $scripts $body} out opts]} {
    set ec [dict get $opts -errorcode]
    if {[lindex $ec 0] eq "CHILDSTATUS"} {set code [lindex $ec 2]} else {set code $ec}
  }
  puts "=== $what: exit status $code"
  foreach line [split $out \n] {
    if {[regexp $pattern $line]} {puts $line}
  }
}

proc roots_and_cover {dir file} {
  run "roots and OR of $dir" "
    a OpenLibrary $dir 0
    a SetArea TOP 0 0 0 0
    puts \"roots: \[a TotalRoot] \[a GetRootName 0]\"
    a SavePoly \[a OR 1 0 2 0] 0 $file
  " {^roots:|ERROR}
  puts "cover: [poly_summary $file]"
}

foreach {case listed} {top TOP middle A} {
  file copy lib $case
  run "FlattenCell $listed" "
    a OpenLibrary $case 0
    a FlattenCell $listed
    a FlattenCells
    a UpdateLibrary
  " {flattened|ERROR}
  roots_and_cover $case $case.txt
  run "HierarchyHandling after flattening $listed" "
    a OpenLibrary $case 0
    a HierarchyHandling
  " {Root |ERROR|^Total [0-9]+ cells \(}
}
