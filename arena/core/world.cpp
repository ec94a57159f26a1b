// The world and its rules; see world.hpp.

#include "core/world.hpp"

#include <algorithm>
#include <deque>

namespace arena {

// Keeps the state of a game and advances it one turn per call of resolve, after the constructor
// has set up the map and the start food. Ants, hills and food sit in lists where an index stays
// valid once given, and per-cell tables lead from a cell to such an index, or to -1 for none. The
// list of live ants is rebuilt only at the end of a turn, so the steps within a turn still see
// those that have just died. Chance comes from one seeded generator, so the order of the draws is
// part of the game's outcome.
const char* death_cause_name(DeathCause cause) {
    switch (cause) {
    case DeathCause::collision:
        return "collision";
    case DeathCause::battle:
        return "battle";
    case DeathCause::none:
        break;
    }
    return "none";
}

// Members are initialized in the order the class declares them, so geometry_ and players_ must be
// declared before the tables sized from them.
World::World(const MapData& map, const Settings& settings)
    : geometry_(map.rows, map.cols), players_(map.players), settings_(settings),
      rng_(mix_seed(settings.seed, 0x600DF00D)), water_(map.water),
      ant_at_(static_cast<std::size_t>(geometry_.cells()), -1),
      hill_at_(static_cast<std::size_t>(geometry_.cells()), -1),
      food_at_(static_cast<std::size_t>(geometry_.cells()), -1),
      scores_(static_cast<std::size_t>(players_), 0),
      stores_(static_cast<std::size_t>(players_), 0),
      attack_cells_(geometry_, offsets_within(settings.attackradius2, geometry_)),
      spawn_cells_(geometry_, offsets_within(settings.spawnradius2, geometry_)),
      cell_count_(static_cast<std::size_t>(geometry_.cells()), 0) {
    for (const MapHill& hill : map.hills) {
        const int cell = geometry_.cell(hill.row, hill.col);
        hill_at_[static_cast<std::size_t>(cell)] = static_cast<int>(hills_.size());
        hills_.push_back({cell, hill.owner});
        // Every hill is worth a point to its owner from the start: a player with two hills begins
        // with 2.
        ++scores_[static_cast<std::size_t>(hill.owner)];
    }
    for (const MapAnt& ant : map.ants) {
        add_ant(ant.owner, geometry_.cell(ant.row, ant.col));
    }
    for (const MapCell& food : map.food) {
        add_food(geometry_.cell(food.row, food.col));
    }
    // This needs the hills, ants and food of the map in place, as it searches from the hills and
    // avoids occupied cells.
    place_start_food(settings.start_food_per_hill);
    // The first resolve moves only the ants in live_, so the list has to be ready before it.
    list_live_ants();
}

int World::live_ant_count(int player) const {
    return static_cast<int>(std::count_if(live_.begin(), live_.end(), [&](int ant) {
        return ants_[static_cast<std::size_t>(ant)].owner == player;
    }));
}

int World::standing_hill_count(int player) const {
    return static_cast<int>(std::count_if(hills_.begin(), hills_.end(), [&](const Hill& hill) {
        return hill.owner == player && hill.standing();
    }));
}

bool World::present(int player) const {
    // A player without ants still counts while a hill stands, since a stored food item may yet
    // spawn an ant there.
    return live_ant_count(player) > 0 || standing_hill_count(player) > 0;
}

bool World::food_cell_free(int cell) const {
    const int hill = hill_at(cell);
    // A razed hill no longer keeps food off its cell.
    return !water(cell) && ant_at(cell) < 0 && food_at(cell) < 0 &&
           (hill < 0 || !hills_[static_cast<std::size_t>(hill)].standing());
}

void World::add_food(int cell) {
    // The index is the list's size before the item is added, so the push to food_ has to come
    // last.
    food_at_[static_cast<std::size_t>(cell)] = static_cast<int>(food_.size());
    food_present_.push_back(static_cast<int>(food_.size()));
    food_.push_back({cell, turn_});
}

void World::add_ant(int owner, int cell) {
    // The cell must hold no ant, or its entry would be overwritten. The new ant joins live_ only
    // at the next list_live_ants.
    ant_at_[static_cast<std::size_t>(cell)] = static_cast<int>(ants_.size());
    ants_.push_back({owner, cell, turn_, {}, cell});
}

// Every hill gets the same number of food cells a few steps away, drawn from
// the free land two to five steps from it.
void World::place_start_food(int per_hill) {
    for (const Hill& hill : hills_) {
        std::vector<int> depth(static_cast<std::size_t>(geometry_.cells()), -1);
        std::vector<int> candidates;
        std::deque<int> frontier{hill.cell};
        depth[static_cast<std::size_t>(hill.cell)] = 0;
        // A breadth-first search over land: the queue hands out cells by rising distance, so the
        // first depth a cell gets is its fewest steps from the hill.
        while (!frontier.empty()) {
            const int cell = frontier.front();
            frontier.pop_front();
            const int here = depth[static_cast<std::size_t>(cell)];
            if (here >= 2 && food_cell_free(cell)) {
                candidates.push_back(cell);
            }
            // Cells five steps away may be candidates, but the search does not go beyond them.
            if (here == 5) {
                continue;
            }
            for (int d = 0; d < 4; ++d) {
                const int next = geometry_.neighbour(cell, static_cast<Direction>(d));
                if (!water(next) && depth[static_cast<std::size_t>(next)] < 0) {
                    depth[static_cast<std::size_t>(next)] = here + 1;
                    frontier.push_back(next);
                }
            }
        }
        // Each draw removes its candidate, so no cell is used twice. A cramped hill gets less:
        // with 3 wanted and 2 candidates, 2 are placed.
        for (int placed = 0; placed < per_hill && !candidates.empty(); ++placed) {
            const auto pick = static_cast<std::size_t>(rng_.below(candidates.size()));
            const int cell = candidates[pick];
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
            if (food_cell_free(cell)) {
                add_food(cell);
            }
        }
    }
}

void World::kill(int ant, DeathCause cause) {
    Ant& dead = ants_[static_cast<std::size_t>(ant)];
    dead.died = turn_;
    dead.cause = cause;
    // After a collision the cell names no ant, so there is nothing to clear; after a battle it
    // names the dead ant.
    if (ant_at_[static_cast<std::size_t>(dead.cell)] == ant) {
        ant_at_[static_cast<std::size_t>(dead.cell)] = -1;
    }
    last_deaths_.push_back(ant);
}

void World::list_live_ants() {
    live_.clear();
    // Going by cell makes the order of live_ depend on where ants stand, not on when they were
    // born.
    for (int cell = 0; cell < geometry_.cells(); ++cell) {
        if (ant_at_[static_cast<std::size_t>(cell)] >= 0) {
            live_.push_back(ant_at_[static_cast<std::size_t>(cell)]);
        }
    }
}

TurnSummary World::resolve(const std::vector<Move>& moves) {
    // The turn is counted first, so that deaths, razed hills, spawns and food of this resolution
    // all carry its number.
    ++turn_;
    last_deaths_.clear();
    // The order of the steps is part of the rules. Ants that die in a collision or battle can no
    // longer raze or gather, a hill razed now spawns nothing, and food gathered now can spawn an
    // ant in the same turn. New food comes after the spawning so that it avoids the newborn ants.
    move_ants(moves);
    fight();
    TurnSummary summary;
    summary.razed = raze_hills();
    summary.gathered = gather_food();
    spawn_ants();
    place_new_food();
    list_live_ants();
    summary.deaths = static_cast<int>(last_deaths_.size());
    return summary;
}

// All moves happen at once; ants that end on one cell all die there.
void World::move_ants(const std::vector<Move>& moves) {
    // The value -1 marks an ant without an order. OrderSheet lets through one order per ant; given
    // two, the later would win.
    std::vector<signed char> direction(ants_.size(), -1);
    for (const Move& move : moves) {
        direction[static_cast<std::size_t>(move.ant)] = static_cast<signed char>(move.direction);
    }
    for (int ant : live_) {
        Ant& mover = ants_[static_cast<std::size_t>(ant)];
        ant_at_[static_cast<std::size_t>(mover.cell)] = -1;
        const signed char d = direction[static_cast<std::size_t>(ant)];
        if (d < 0) {
            // Staying put is recorded too, so the string has one character for each turn the ant
            // has played.
            mover.moves += '-';
        } else {
            mover.moves += direction_letter(static_cast<Direction>(d));
            mover.cell = geometry_.neighbour(mover.cell, static_cast<Direction>(d));
        }
        ++cell_count_[static_cast<std::size_t>(mover.cell)];
    }
    // Cells are filled only after all ants have left theirs. If A went from cell 5 to 6 and B from
    // 6 to 7 in a single pass, B's leaving could wipe out A's arrival.
    for (int ant : live_) {
        const int cell = ants_[static_cast<std::size_t>(ant)].cell;
        // Only the final cells count, so two ants that swap places each arrive alone and both
        // live.
        if (cell_count_[static_cast<std::size_t>(cell)] == 1) {
            ant_at_[static_cast<std::size_t>(cell)] = ant;
        }
    }
    for (int ant : live_) {
        const int cell = ants_[static_cast<std::size_t>(ant)].cell;
        if (cell_count_[static_cast<std::size_t>(cell)] > 1) {
            kill(ant, DeathCause::collision);
        }
    }
    // This returns the counts to zero for the next turn by visiting only the cells that were used,
    // instead of the whole map. It must follow the kills, which still read the counts.
    for (int ant : live_) {
        cell_count_[static_cast<std::size_t>(ants_[static_cast<std::size_t>(ant)].cell)] = 0;
    }
}

// An ant dies when one of its enemies is engaged with no more enemies than it
// is; all battle deaths of a turn happen at once.
void World::fight() {
    std::vector<int> fighters;
    for (int ant : live_) {
        // Ants lost in this turn's collisions are still in live_ and are left out here.
        if (ants_[static_cast<std::size_t>(ant)].alive()) {
            fighters.push_back(ant);
        }
    }
    std::vector<std::vector<int>> enemies(fighters.size());
    std::vector<int> enemy_count(ants_.size(), 0);
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const Ant& ant = ants_[static_cast<std::size_t>(fighters[i])];
        attack_cells_.for_each(ant.cell, [&](int cell) {
            const int other = ant_at(cell);
            if (other >= 0 && ants_[static_cast<std::size_t>(other)].owner != ant.owner) {
                enemies[i].push_back(other);
            }
        });
        // The counts of all fighters must be complete before the next loop judges anyone, as it
        // compares each ant with its enemies.
        enemy_count[static_cast<std::size_t>(fighters[i])] = static_cast<int>(enemies[i].size());
    }
    std::vector<int> fallen;
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const int own = enemy_count[static_cast<std::size_t>(fighters[i])];
        // With one ant against two of another player, the lone ant has 2 enemies and each of the
        // pair has 1. The lone ant dies, as 1 <= 2, and the pair lives, as 2 <= 1 fails. One
        // against one, both die. An ant without enemies has an empty list and lives.
        const bool dies = std::any_of(enemies[i].begin(), enemies[i].end(), [&](int enemy) {
            return enemy_count[static_cast<std::size_t>(enemy)] <= own;
        });
        if (dies) {
            fallen.push_back(fighters[i]);
        }
    }
    for (int ant : fallen) {
        kill(ant, DeathCause::battle);
    }
}

int World::raze_hills() {
    int razed = 0;
    for (Hill& hill : hills_) {
        const int ant = ant_at(hill.cell);
        if (!hill.standing() || ant < 0) {
            continue;
        }
        const int raider = ants_[static_cast<std::size_t>(ant)].owner;
        // An ant on its own player's hill leaves it standing.
        if (raider != hill.owner) {
            hill.razed_turn = turn_;
            hill.razed_by = raider;
            // If two players with one hill each stand at 1 to 1, razing one hill makes it 3 to 0.
            scores_[static_cast<std::size_t>(raider)] += 2;
            scores_[static_cast<std::size_t>(hill.owner)] -= 1;
            ++razed;
        }
    }
    return razed;
}

int World::gather_food() {
    int gathered = 0;
    std::vector<int> remaining;
    for (int index : food_present_) {
        Food& item = food_[static_cast<std::size_t>(index)];
        int eater = kFoodStays;
        spawn_cells_.for_each(item.cell, [&](int cell) {
            const int ant = ant_at(cell);
            if (ant >= 0) {
                const int owner = ants_[static_cast<std::size_t>(ant)].owner;
                // Once contested, an item stays so, because no owner equals that mark. Ants of
                // players 0, 1 and 0 in reach give 0, then contested, then contested again.
                eater = (eater == kFoodStays || eater == owner) ? owner : kFoodContested;
            }
        });
        if (eater == kFoodStays) {
            remaining.push_back(index);
            continue;
        }
        // Contested food disappears as well but feeds nobody. It is not counted as gathered, so it
        // does not break a run of quiet turns in EndWatch.
        item.gone = turn_;
        item.eater = eater;
        food_at_[static_cast<std::size_t>(item.cell)] = -1;
        if (eater >= 0) {
            ++stores_[static_cast<std::size_t>(eater)];
            ++gathered;
        }
    }
    food_present_ = std::move(remaining);
    return gathered;
}

// Each player's free standing hills spawn one ant each while its store lasts,
// the hill that spawned longest ago first.
void World::spawn_ants() {
    for (int player = 0; player < players_; ++player) {
        std::vector<int> free_hills;
        for (int h = 0; h < static_cast<int>(hills_.size()); ++h) {
            const Hill& hill = hills_[static_cast<std::size_t>(h)];
            // Any ant on the hill blocks it, including one of the player's own that has not moved
            // off.
            if (hill.owner == player && hill.standing() && ant_at(hill.cell) < 0) {
                free_hills.push_back(h);
            }
        }
        // The sort is stable, so hills that last spawned in the same turn keep the order of
        // hills_.
        std::stable_sort(free_hills.begin(), free_hills.end(), [&](int a, int b) {
            return hills_[static_cast<std::size_t>(a)].last_spawn <
                   hills_[static_cast<std::size_t>(b)].last_spawn;
        });
        int& store = stores_[static_cast<std::size_t>(player)];
        for (int h : free_hills) {
            // What the free hills cannot use stays in the store for later turns.
            if (store <= 0) {
                break;
            }
            Hill& hill = hills_[static_cast<std::size_t>(h)];
            add_ant(player, hill.cell);
            hill.last_spawn = turn_;
            --store;
        }
    }
}

void World::place_new_food() {
    // Fractions carry over between turns. At 0.5 for 3 players, 1.5 is added each turn: from an
    // empty budget, the first turn drops 1 item and keeps 0.5, and the second reaches 2 and drops
    // 2.
    food_budget_ += settings_.food_rate * players_;
    const auto cells = static_cast<std::uint64_t>(geometry_.cells());
    while (food_budget_ >= 1) {
        // The item is paid for before the search, so one that finds no cell is not made up for
        // later, and the loop is sure to end.
        food_budget_ -= 1;
        // A crowded map may have no free cell; after a bounded search the item
        // is dropped rather than searched for without end.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const int cell = static_cast<int>(rng_.below(cells));
            if (food_cell_free(cell)) {
                add_food(cell);
                break;
            }
        }
    }
}

} // namespace arena
