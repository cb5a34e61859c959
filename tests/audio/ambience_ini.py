"""The track ambience and reverb files of the audio tests, written by Python's configparser as the
outside check of the game's ini reader: python3 ambience_ini.py OUT_DIR."""
import configparser
import os
import sys

TRACK = {
    'trackvol': {'volume': '77'},
    'oneshot0': {'start': '10', 'end': '20', 'SFXnum': '4', 'SFXrand': '0', 'density': '0', 'trigonce': '1',
                 'volbase': '100', 'volrand': '0', 'freqbase': '64', 'freqrand': '0'},
    'oneshot1': {'start': '-1'},
    'oneshot2': {'start': '50', 'end': '60'},
    'range0': {'startramp': '100', 'startfullvol': '120', 'endfullvol': '160', 'endramp': '180',
               'SFXnum': '0', 'trackside': '-1', 'maxvol': '100'},
    'rangeB0': {'startramp': '100', 'startfullvol': '110', 'endfullvol': '120', 'endramp': '130',
                'SFXnum': '2', 'lapcode': '96'},
    'wind0': {'start': '200', 'end': '210', 'SFXnum': '1', 'trackside': '0'},
    'soundpoint0': {'SFXnum': '3', 'SFXrand': '0', 'oneshot': '0', 'dist': '60', 'Xpos': '1.500000',
                    'Ypos': '0.000000', 'Zpos': '-2.250000'},
    'soundpoint1': {'SFXnum': '-1'},
    'trackann0': {'start': '0', 'end': '5'},
}

RETRIGGER = {
    'oneshot0': {'start': '0', 'end': '100', 'SFXnum': '5', 'SFXrand': '1', 'density': '0', 'retrignum': '3',
                 'retrigvol': '-10', 'retrigbend': '8', 'retrigpan': '100', 'volbase': '120', 'freqbase': '60'},
}

REVERB = {
    'reverbeax': {'verbset': '[23,13,13,30,0,55,70]', 'vol': '60'},
    'reverbsoft': {'verbset': '[0,1,1,2,2,3,9]', 'vol': '100'},
    'reverb0': {'start': '10', 'end': '20', 'left': '1', 'right': '3', 'lanesplit': '1', 'vol': '0'},
    'reverb1': {'start': '30', 'end': '40', 'left': '2', 'right': '2', 'vol': '100'},
    'reverb2': {'start': '50', 'end': '60', 'left': '4', 'right': '12'},
    'reverb3': {'start': '70', 'end': '80', 'left': '5', 'right': '6'},
}

# Every list longer than its cap.
MANY = {}
for i in range(40):
    MANY['oneshot%d' % i] = {'start': str(i), 'end': '1'}
    MANY['range%d' % i] = {'startramp': '1'}
    MANY['rangeB%d' % i] = {'startramp': '1'}
    MANY['wind%d' % i] = {'start': '1'}
    MANY['soundpoint%d' % i] = {'SFXnum': '1'}
    MANY['trackann%d' % i] = {'start': '1'}
MANY_REVERBS = {'reverb%d' % i: {'start': '1'} for i in range(40)}

FILES = {'track.ini': TRACK, 'retrigger.ini': RETRIGGER, 'verb.ini': REVERB, 'many.ini': MANY,
         'manyverb.ini': MANY_REVERBS, 'empty.ini': {}}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, sections in FILES.items():
        c = configparser.ConfigParser(interpolation=None)
        c.optionxform = str
        c.read_dict(sections)
        with open(os.path.join(out, name), 'w') as f:
            c.write(f)


if __name__ == '__main__':
    main()
