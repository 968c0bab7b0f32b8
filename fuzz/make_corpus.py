#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small slices of the real series (a year or less each) and the
kinds of input the tests build: NoData values, nulls, repeats, slashes,
letters, quoted names, month-file records. Run from anywhere:
    fuzz/make_corpus.py /path/to/series/folder
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) != 2:
    sys.exit('usage: make_corpus.py SERIES_FOLDER')
data = sys.argv[1]


def lines(name, start, count):
    with open(os.path.join(data, name), 'rb') as f:
        return b''.join(f.readlines()[start:start + count])


def write(target, name, content):
    folder = os.path.join(here, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(content)


def run_seeds(target, three):
    suffix = 'tmax_tmin_rh' if three else 'tmean_rh'
    day = b'20 10 50\n' if three else b'15 70\n'
    write(target, 'cabauw_1991', b'#1991\n' + lines(f'cabauw_1991-2020_{suffix}.txt', 0, 365))
    write(target, 'basel_2000_leap', b'#2000\n' + lines(f'basel_2000-2009_{suffix}.txt', 0, 366))
    write(target, 'goettingen_1900', b'#1900\n' + lines(f'goettingen_1899-1901_{suffix}.txt', 365, 365))
    write(target, 'heino_month', lines(f'heino_1991-2020_{suffix}.txt', 0, 31))
    if not three:
        write(target, 'delhi_2013', b'#2013\n' + lines('delhi_2013-2016_tmean_rh.txt', 0, 365))
    nodata = (b'-999 10 50\n' if three else b'999 70\n')
    write(target, 'nodata', b'#1961\n' + day * 100 + nodata * 5 + day * 260)
    write(target, 'no_valid_humidity', (b'20 10 0\n' if three else b'20 0\n') * 365)
    write(target, 'letters', day * 20 + (b'20 abc 50\n' if three else b'20 abc\n') + day * 10)
    write(target, 'ends_inside_day', b'#1990\n' + day * 365 + b'20\n')
    write(target, 'separators_nulls', b'#2000\n' + (b'20,10,,\n1*5 2*\n' if three else b'20,,\n2*7\n') * 183)
    write(target, 'slash_crlf_ctrlz', b'#-2147483648\n' + day.replace(b'\n', b'/\r\n') * 365 + b'\x1a\n')
    write(target, 'far_year', b'#2147483647\n' + day * 366)
    write(target, 'no_read_back', b'#1990\n' + (b'-99.996 10 50\n' if three else b'-99.996 50\n') + day * 364)


def free_form_seeds():
    t = 'fuzz_free_form'
    write(t, 'three_cabauw', b'\x00' + lines('cabauw_1991-2020_tmax_tmin_rh.txt', 0, 20))
    write(t, 'two_delhi', b'\x01' + lines('delhi_2013-2016_tmean_rh.txt', 0, 20))
    write(t, 'two_basel', b'\x01' + lines('basel_2000-2009_tmean_rh.txt', 0, 20))
    write(t, 'three_table', b'\x00' + b'\n'.join([
        b'1.0 2.0 3.0 4.0', b'1.0', b'2.0 3.0', b'', b' \t ', b'  1.0 , 2.0,3.0  ', b'12,5 3,0 80',
        b'1.0,,3.0', b'1.0,,,4.0', b',2.0,3.0', b'2*5.0 7', b'3*1.5', b'2* 7', b'1*2 2*', b'1.0/',
        b'/ 1.0', b'2*5/ 6', b'1.5D2 -2.5q-1 +3E+1', b'4e0 5d-0 6Q1', b'.5 5. -0 +0.',
        b'0.1 16777217 3.4028235e38', b'1e-50 -1e-50 1.4e-45', b'2.0 1e39 3', b'-3.4028236e38',
        b'1e99999999999999999999', b'abc', b'1.0 1.0x', b'Infinity', b'NaN', b'1.2.3', b'1e5e5',
        b'1;2', b"'1.0'", b'2*abc', b'+', b'-', b'.', b'1-2', b'E5', b'1e', b'0.' + b'0' * 60 + b'1',
        b'1\r', b'\x1a']) + b'\n')
    write(t, 'text_names', b'\x02' + b'\n'.join([
        b'data.txt', b'/home/u/data/in.txt,out.txt', b"'a name with blanks'", b"'it''s'",
        b"'across", b"records'", b'  in.txt  ', b'"double"', b',', b'/', b'2*x', b'a' * 300]) + b'\n')
    # Top bit: file name answers, an unquoted name running to its line end.
    write(t, 'text_names_to_line_end', b'\x82' + b'\n'.join([
        b'my data.txt', b' my report, 2000.txt \t', b"'quoted' rest", b',', b'\t', b'a' * 2050]) + b'\n')
    write(t, 'integer_years', b'\x03' + b'\n'.join([
        b'1991', b'1990.9', b'-2147483648', b'2147483647', b'2147483648', b'-2147483649', b'+7',
        b'1e3', b'3*12', b'abc', b',', b'/', b'  -0  ', b'9' * 40]) + b'\n')


def fixed_field_seeds():
    t = 'fuzz_fixed_field'
    # Month-file records: one F6.2 field per quantity, CR LF.
    rows = []
    for line in lines('cabauw_1991-2020_tmax_tmin_rh.txt', 0, 12).split(b'\n')[:-1]:
        rows.append(b''.join(b'%6.2f' % float(v) for v in line.split()))
    write(t, 'month_records', b'\r\n'.join(rows) + b'\r\n')
    write(t, 'fields', b'\n'.join([
        b'  1.23 -0.50100.00', b'  1234  12 3  -  1', b'   NaN  NaNInfini', b'******      ',
        b' 1.2e1 1.2D1 -.5  ', b'+1.0  1.0- 1 . 5 ', b'999.99-99.99 .005 ', b'\x00 1.00', b'1',
        b'\t1.00\t']) + b'\n')
    bits = [0.0, -0.0, 1.0, -1.0, 0.005, 0.015, 2.675, 0.125, 99.995, -99.995, 999.994, 999.995,
            -9.995, 1e-45, 3.4028235e38, float('inf'), float('-inf'), float('nan'), 123456.789]
    write(t, 'floats', b''.join(struct.pack('<f', v) for v in bits))


def repository(path):
    with open(os.path.join(here, '..', path), 'rb') as f:
        return f.read()


def tool_reader_seeds():
    dly = repository('tests/mkseries/USW00000260.dly')
    write('fuzz_ghcn_dly', 'usw260', dly)
    write('fuzz_ghcn_dly', 'plain_values', repository('tests/mkseries/plain_values.dly'))
    first = dly.split(b'\n')[1]
    write('fuzz_ghcn_dly', 'cut_short', first.rstrip()[:-3] + b'\r\n' + first[:100] + b'\n\n')
    write('fuzz_ghcn_dly', 'february_30', first[:15] + b'02' + first[17:] + b'\n')

    t = 'fuzz_date_formats'
    for name, content in [('iso', b'%Y-%m-%d\n2019-02-01'), ('compact', b'%Y%m%d\n20190201'),
                          ('dots', b'%d.%m.%Y\n1.2.2019'), ('slashes', b'%m/%d/%Y\n02/29/2000'),
                          ('fields', b'%Y\n2019,2,29'), ('bad_format', b'%Y-%m-%m\n2019-02-01'),
                          ('percent', b'%Y%%m%d\n2019%0201'), ('year_0', b'%Y-%m-%d\n0000-01-01'),
                          ('blanks', b'%Y %m %d\n 2019 12 31 ')]:
        write(t, name, content)

    # Even first byte: a report file; odd: the values of a report to write.
    for name in ['mirel_2000', 'cabauw_dew', 'mirel_year_count_0', 'dew_worked_example']:
        write('fuzz_report_reader', name, b'\x00' + repository(f'tests/golden/{name}.report'))
    mirel = repository('tests/golden/mirel_2000.report')
    write('fuzz_report_reader', 'lf_ctrlz', b'\x00' + mirel.replace(b'\r\n', b'\n') + b'\x1a')
    write('fuzz_report_reader', 'values_mirel', b'\x01' + bytes(range(0, 256, 3)) * 2)
    write('fuzz_report_reader', 'values_dew_month', b'\x01\x03' + bytes(range(255, 0, -2)) * 2)

    t = 'fuzz_station_list'
    write(t, 'ghcn', b'GM000002854  51.5000    9.9500 -999.9    GOETTINGEN                         10444\n'
          b'USW00014755  44.2667  -71.3000 1911.7 NH MT WASHINGTON                 GSN     72613\r\n'
          b'\nNZ000093994 -29.2500 -177.9167   49.0    RAOUL ISL/KERMADEC\n')
    write(t, 'csv', b'\xef\xbb\xbfelevation, latitude,country,station,name,longitude\r\n'
          b'-4.0,52.10,NL,NL06260,"De Bilt, centre",+5.18\r\n'
          b'1,2,XX,Q,"two\nlines",3\n')
    write(t, 'csv_open_quote', b'station,name,latitude,longitude,elevation\nA,"open,1,1,\nB,b,2,2,\n')
    write(t, 'csv_faults', b'station,name,latitude,longitude,elevation\nA,a,90.5,0,\n'
          b'C,c,north,0,\nA,again,0,0,\n,nameless,1,1,\n')
    write(t, 'csv_semicolons', b'Station;NAME;latitude;longitude;elevation;LATITUDE\nA;a;+-5;1;2\n')
    write(t, 'ecad', b'EUROPEAN CLIMATE ASSESSMENT & DATASET (ECA&D)\r\n\r\n'
          b'STAID,STANAME                                 ,CN,      LAT,       LON,HGHT\r\n'
          b'  162,DE BILT                                 ,NL,+52:06:00,+005:10:48,   2\r\n'
          b'   11,ST. LOUIS, RIVER MOUTH                  ,FR,-05:30:00,-000:30:00,-9999\r\n'
          b'   12,BAD                                     ,FR,+05:60:00,+000:30\r\n')
    write(t, 'isd', b'"USAF","WBAN","STATION NAME","CTRY","STATE","ICAO","LAT","LON","ELEV(M)","BEGIN","END"\n'
          b'"725030","14732","LA GUARDIA AIRPORT","US","NY","KLGA","+40.779","-073.880","+0003.4","19730101","20261217"\n'
          b'"999999","00123","SHIP, NO FIXED PLACE","","","","","","-0999.0","20000101","20001231"\n')

    t = 'fuzz_manifest'
    write(t, 'lines', b'# input, year, report, station\nin.txt\t1991\ta.report\tA\n'
          b'in.txt\t1991\tb.report\n\nx.txt\t-5\tx.report\tB\n')
    write(t, 'faults', b'in.txt\r\t1991\ta.report\nin.txt 1991 a.report\n'
          b'"in.txt"\t1991.\t,a.report\nin.txt\t2147483648\tnone/a.report\n'
          b'in.txt\t1991\tin.txt\tA\nin.txt\t1991\tb\tA\n\t\t\t\n' + b'r' * 260 + b'\t1\tq\n')


run_seeds('fuzz_mirel_run', True)
run_seeds('fuzz_dew_run', False)
free_form_seeds()
fixed_field_seeds()
tool_reader_seeds()
