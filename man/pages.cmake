# Makes the manual pages of mirel and dew from their one source,
# program.1.in, filled in with what tells the two programs apart:
#   cmake -P man/pages.cmake                  rewrites man/mirel.1 and man/dew.1
#   cmake -DCHECK_IN=DIR -P man/pages.cmake   makes them in DIR and fails
#                                             unless the committed pages match
# Edit program.1.in or the values below, never the pages themselves.
cmake_minimum_required(VERSION 3.21)
set(source_dir ${CMAKE_CURRENT_LIST_DIR})

function(make_page program out_dir)
  string(TOUPPER ${program} PROGRAM)
  configure_file(${source_dir}/program.1.in ${out_dir}/${program}.1 @ONLY)
endfunction()

function(mirel_page out_dir)
  set(program mirel)
  set(summary "daily maximum and minimum temperature and humidity")
  set(day_holds [=[A day holds the daily maximum temperature
.RB ( tmp_max ,
degrees Celsius), the daily minimum temperature
.RB ( tmp_min )
and the daily mean relative humidity]=])
  set(saturation [=[es    = (6.108 exp(17.27 T / (T + 237.3)) at tmp_max
         + the same at tmp_min) / 2]=])
  set(other dew)
  set(other_inputs "the daily mean temperature")
  set(banner_count four)
  set(value_count three)
  set(record "tmp_max tmp_min hmd")
  set(values_after "Values after the third are skipped.")
  set(report_lines 40)
  set(report_program mirel.exe)
  set(report_quantities [=[.BR tmp_max ,
.BR tmp_min ,]=])
  set(mkseries_columns [=[TX,TN,UG \-\-scale 0.1,0.1,1]=])
  make_page(${program} ${out_dir})
endfunction()

function(dew_page out_dir)
  set(program dew)
  set(summary "daily mean temperature and humidity")
  set(day_holds [=[A day holds the daily mean temperature
.RB ( tmp ,
degrees Celsius) and the daily mean relative humidity]=])
  set(saturation [=[es    = 6.108 exp(17.27 tmp / (tmp + 237.3))]=])
  set(other mirel)
  set(other_inputs "the daily maximum and minimum temperature")
  set(banner_count three)
  set(value_count two)
  set(record "tmp hmd")
  set(values_after [=[Values after the second are skipped (a file made for
.BR mirel (1)
is read without complaint, its minimum temperature taken as the humidity).]=])
  set(report_lines 38)
  set(report_program viz.exe)
  set(report_quantities [=[.BR tmp ,]=])
  set(mkseries_columns [=[TG,UG \-\-scale 0.1,1]=])
  make_page(${program} ${out_dir})
endfunction()

if(NOT DEFINED CHECK_IN)
  mirel_page(${source_dir})
  dew_page(${source_dir})
  return()
endif()

mirel_page(${CHECK_IN})
dew_page(${CHECK_IN})
foreach(program mirel dew)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CHECK_IN}/${program}.1
                          ${source_dir}/${program}.1
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "man/${program}.1 is not what man/program.1.in makes: "
                        "run cmake -P man/pages.cmake and commit the pages")
  endif()
endforeach()
